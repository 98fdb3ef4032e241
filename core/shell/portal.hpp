#pragma once
// Requests to the desktop portal (org.freedesktop.portal.Desktop) over the session bus,
// asynchronously: the answer of a Request comes as a Response signal, possibly after the
// desktop has asked the user, so nothing here waits on the main loop.
//
// The message building and reading are plain functions over GVariant values, tested without
// a bus; send_request is the one piece that talks to D-Bus.

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "shell/glib_ptr.hpp"

namespace lumiscribe::shell::portal {

inline constexpr const char* kBusName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kObjectPath = "/org/freedesktop/portal/desktop";

// A handle token unique within the process: "lumiscribe<n>".
std::string next_token();

// Where the portal answers a request made with `token` by the connection with this unique
// name (":1.42" answers on ".../request/1_42/<token>").
std::string request_path(std::string_view unique_name, std::string_view token);

// An a{sv} of the given string options (floating, for a message builder).
GVariant* string_options(std::initializer_list<std::pair<const char*, std::string>> options);

// The Response signal's parameters (u, a{sv}): 0 success, 1 cancelled, other failures.
struct Response {
  std::uint32_t code = 2;
  GVariantPtr results;
};
Response parse_response(GVariant* parameters);

// The outcome of one request.
struct Answer {
  enum class Status { Answered, NoBus, CallFailed, TimedOut } status = Status::Answered;
  std::string error;  // NoBus and CallFailed: the D-Bus error text
  Response response;  // Answered
};

struct RequestCall {
  std::string interface;  // "org.freedesktop.portal.Screenshot"
  std::string method;
  std::string token;                                   // the handle_token inside the parameters
  GVariantPtr parameters;                              // a full reference (see take)
  std::chrono::milliseconds call_timeout{-1};          // for the method call itself; -1: D-Bus default
  std::optional<std::chrono::seconds> answer_timeout;  // for the Response after it
};

// A full reference to a builder's floating value.
GVariantPtr take(GVariant* floating);

// Sends the request on the session bus and answers `done` exactly once, on the main loop. The
// Response is listened for before the call goes out, so a fast answer is never missed, and a
// portal that picks its own request path (before version 0.9) is followed there.
void send_request(RequestCall call, std::function<void(Answer)> done);

}  // namespace lumiscribe::shell::portal
