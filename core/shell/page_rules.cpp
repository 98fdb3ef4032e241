/*
 * Decides from plain strings and JSON what a page may load, call or navigate to. The functions
 * keep no state, so each answer depends on the arguments and fixed constants. Routing, the IPC
 * caller check and navigation share is_app_uri as their test for the application's own origin,
 * while malformed messages come back as error results for the caller to pass on.
 */
#include "shell/page_rules.hpp"

#include "system/text.hpp"
#include "web/policy.hpp"

namespace lumiscribe::shell {

using nlohmann::json;

std::string mime_type_for(const std::string& path) {
  auto dot = path.rfind('.');
  // A slash after the last dot means the dot belongs to a folder: "/v1.2/readme" has no extension
  // and gets the fallback type.
  if (dot != std::string::npos && path.find('/', dot) == std::string::npos) {
    const std::string_view extension = std::string_view(path).substr(dot);
    for (const auto& entry : web::kMimeTypes) {
      if (extension == entry.extension) return entry.type;
    }
  }
  return "application/octet-stream";
}

bool is_external_link(const std::string& uri) {
  auto colon = uri.find(':');
  if (colon == std::string::npos) return false;
  const std::string_view scheme = std::string_view(uri).substr(0, colon);
  for (const char* allowed : {"http", "https", "mailto", "tel"}) {
    if (system::equals_ignoring_ascii_case(scheme, allowed)) return true;
  }
  return false;
}

bool is_app_uri(std::string_view uri) { return uri.starts_with(std::string(kOrigin) + "/"); }

SchemeTarget route_scheme_request(std::string_view uri, std::string_view path) {
  if (!is_app_uri(uri)) return {};
  if (path.starts_with(kIpcPathPrefix)) {
    // "/__ipc/save" yields the command "save".
    return {SchemeTarget::Kind::Ipc, std::string(path.substr(std::string_view(kIpcPathPrefix).size()))};
  }
  // Embedded files only: nothing may climb out of the page's folder.
  if (path.find("..") != std::string_view::npos) return {};
  if (path.empty() || path == "/") return {SchemeTarget::Kind::Asset, "/index.html"};
  return {SchemeTarget::Kind::Asset, std::string(path)};
}

std::optional<Refusal> check_ipc_caller(bool own_view, std::string_view page_uri,
                                        std::optional<std::string_view> origin, std::string_view method) {
  // A missing Origin is accepted; one that is present must equal kOrigin exactly.
  if (!own_view || !is_app_uri(page_uri) || (origin && *origin != kOrigin)) {
    return Refusal{403, "IPC is only available to the application's own pages"};
  }
  if (method != "POST") return Refusal{405, "IPC requests must use POST"};
  return std::nullopt;
}

Result<IpcMessage> parse_ipc_message(std::string_view json_text) {
  // With exceptions turned off, invalid JSON gives a discarded value, which fails the is_object
  // test below.
  json parsed = json::parse(json_text, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string()) {
    return make_error("malformed IPC message: expected {cmd, args}");
  }
  IpcMessage message;
  message.command = parsed["cmd"].get<std::string>();
  if (parsed.contains("args") && !parsed["args"].is_null()) {
    if (!parsed["args"].is_object()) return make_error("malformed IPC message: args must be an object");
    message.args = std::move(parsed["args"]);
  }
  return message;
}

Navigation decide_navigation(std::string_view uri, bool new_window, bool modified_link_click) {
  if (new_window || modified_link_click) {
    // The app's own scheme is not an external one, so opening an app page in a new window is
    // refused.
    return is_external_link(std::string(uri)) ? Navigation::OpenOutside : Navigation::Refuse;
  }
  if (is_app_uri(uri) || uri == "about:blank") return Navigation::Allow;
  return Navigation::Refuse;
}

Result<EventRequest> parse_event_request(const std::string& command, const json& args) {
  auto event = args.find("event");
  if (event == args.end() || !event->is_string()) {
    return make_error("invalid args `event` for command `" + command + "`: expected a string");
  }
  // The label starts empty and stays so for every command but "event:emit_to".
  EventRequest request{event->get<std::string>(), args.contains("payload") ? args["payload"] : json(nullptr), {}};
  if (command == "event:emit_to") {
    auto target = args.find("label");
    if (target == args.end() || !target->is_string()) {
      return make_error("invalid args `label` for command `event:emit_to`: expected a string");
    }
    request.label = target->get<std::string>();
  }
  return request;
}

std::string event_script(const std::string& event, const json& payload) {
  // Dumping the event name as JSON quotes and escapes it for the script. The && guard makes the
  // script do nothing on a page that has no dispatcher yet.
  return "window.__lumiscribe && window.__lumiscribe.dispatch(" + json(event).dump() + ", " + payload.dump() + ");";
}

bool pages_are_dark(bool prefer_dark, const char* gtk_theme_env, std::string_view theme_name) {
  if (prefer_dark) return true;
  auto ends_with = [](std::string_view text, std::string_view end) {
    // The size test must come first: the subtraction is unsigned and would wrap for a text shorter
    // than the ending.
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
  };
  // A GTK_THEME variable decides on its own, even when it names a light theme.
  if (gtk_theme_env != nullptr) {
    const std::string_view env(gtk_theme_env);
    return ends_with(env, ":dark") || ends_with(env, "-dark") || ends_with(env, "-Dark");
  }
  return ends_with(theme_name, "-dark") || ends_with(theme_name, "-Dark");
}

}  // namespace lumiscribe::shell
