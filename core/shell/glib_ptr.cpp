/*
 * Implements the release functions behind the GLib handles out of line, so that only this source
 * needs the GLib object header.
 */
#include "shell/glib_ptr.hpp"

#include <glib-object.h>

namespace lumiscribe::shell {

namespace detail {
void object_ref(void* object) { g_object_ref(object); }
void object_ref_sink(void* object) { g_object_ref_sink(object); }
void object_unref(void* object) { g_object_unref(object); }
}  // namespace detail

void GErrorFree::operator()(GError* error) const { g_error_free(error); }
void GFree::operator()(void* memory) const { g_free(memory); }
void GVariantUnref::operator()(GVariant* variant) const { g_variant_unref(variant); }
void GBytesUnref::operator()(GBytes* bytes) const { g_bytes_unref(bytes); }

std::string take_error_message(GError* error) {
  // Takes ownership first, so the error is freed after its message has been copied.
  GErrorPtr owned(error);
  return owned ? std::string(owned->message) : std::string("unknown error");
}

}  // namespace lumiscribe::shell
