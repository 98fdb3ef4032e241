#pragma once
// What the shell allows its pages, decided without a web view: which embedded file a path
// names and its type, who may use the IPC channel and how, where a page may navigate.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "system/result.hpp"

namespace lumiscribe::shell {

inline constexpr const char* kScheme = "lumiscribe";
inline constexpr const char* kOrigin = "lumiscribe://localhost";
inline constexpr const char* kIpcPathPrefix = "/__ipc/";

// Content type for a served file, by extension.
std::string mime_type_for(const std::string& path);

// Whether a link target may be handed to the desktop (http, https, mailto, tel).
bool is_external_link(const std::string& uri);

// Whether the address is a page or file of the app's own origin.
bool is_app_uri(std::string_view uri);

// A request on the app's scheme: an embedded file, a byte-channel command, or nothing.
struct SchemeTarget {
  enum class Kind { NotFound, Asset, Ipc } kind = Kind::NotFound;
  std::string name;  // the asset's path ("/index.html" for the root) or the command
};
SchemeTarget route_scheme_request(std::string_view uri, std::string_view path);

// A byte-channel request the shell turns away before the application sees it.
struct Refusal {
  int status = 0;
  std::string message;
  bool operator==(const Refusal&) const = default;
};

// The scheme handler runs for any request, even one a page's CORS check refuses afterwards, so
// the caller is checked here: one of our views (`own_view`) showing our own page, sending no
// foreign Origin, with POST.
std::optional<Refusal> check_ipc_caller(bool own_view, std::string_view page_uri,
                                        std::optional<std::string_view> origin, std::string_view method);

// The JSON channel's message, {cmd, args}: the command and its arguments (an object; missing
// or null arguments are an empty object).
struct IpcMessage {
  std::string command;
  nlohmann::json args = nlohmann::json::object();
};
Result<IpcMessage> parse_ipc_message(std::string_view json_text);

// What to do with a navigation a page starts.
enum class Navigation { Allow, Refuse, OpenOutside };
// New windows and links opened with Control or Shift leave the program: web, mail and phone
// links go to the desktop, anything else is refused. Other navigation stays on the app's origin.
Navigation decide_navigation(std::string_view uri, bool new_window, bool modified_link_click);

// "event:emit" and "event:emit_to": the event, its payload (null when missing) and, for
// emit_to, the target window. Errors name the key and the command.
struct EventRequest {
  std::string event;
  nlohmann::json payload;
  std::optional<std::string> label;
};
Result<EventRequest> parse_event_request(const std::string& command, const nlohmann::json& args);

// The script that hands an event to a page's dispatcher.
std::string event_script(const std::string& event, const nlohmann::json& payload);

// Whether pages are drawn dark, decided as WebKit decides their prefers-color-scheme: the
// toolkit's prefer-dark setting, else a GTK_THEME variable ending in ":dark", "-dark" or
// "-Dark", else a theme name ending in "-dark" or "-Dark". `gtk_theme_env` is null when unset.
bool pages_are_dark(bool prefer_dark, const char* gtk_theme_env, std::string_view theme_name);

// The pages' paper colour (their window background) as 0xRRGGBB, light or dark.
inline constexpr std::uint32_t kPaperLight = 0xFFFFFF;
inline constexpr std::uint32_t kPaperDark = 0x1C1C1E;

}  // namespace lumiscribe::shell
