/*
 * Filters an address by its scheme before GLib's launcher sees it, and reports both a refused
 * scheme and a failed launch as an error Status.
 */
#include "shell/opener.hpp"

#include <gio/gio.h>

#include "shell/glib_ptr.hpp"
#include "shell/page_rules.hpp"

namespace lumiscribe::shell {

Status open_url(const std::string& url) {
  if (!is_external_link(url)) return make_error("only http, https, mailto and tel addresses can be opened: " + url);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    return make_error(error != nullptr ? take_error_message(error) : "cannot open " + url);
  }
  return ok_status();
}

}  // namespace lumiscribe::shell
