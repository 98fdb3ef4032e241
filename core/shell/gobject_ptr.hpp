/*
 * Maps each kind of GLib resource to the call that releases it, as deleters for unique_ptr. A
 * handle takes over the reference or allocation it is given and adds none of its own.
 */
#pragma once
// Owning handles for GLib objects, so shell code has no manual unref paths.

#include <glib-object.h>

#include <memory>
#include <string>

namespace lumiscribe::shell {

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p != nullptr) g_object_unref(p);
  }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
  void operator()(GError* e) const {
    if (e != nullptr) g_error_free(e);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFreeDeleter {
  // g_free accepts null, so no check is needed.
  void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GBytesUnref {
  void operator()(GBytes* b) const {
    if (b != nullptr) g_bytes_unref(b);
  }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

inline std::string take_error_message(GError* error) {
  // The returned string is a copy, made before the error is freed on return.
  GErrorPtr owned(error);
  return owned ? std::string(owned->message) : std::string("unknown error");
}

}  // namespace lumiscribe::shell
