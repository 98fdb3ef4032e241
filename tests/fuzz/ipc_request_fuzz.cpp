// Requests from a page, over both channels: the JSON message {cmd, args} and the byte channel's
// address, origin, method and body. Parsing and argument checks may refuse anything but must
// fail only with their own errors; the caller checks must never let a foreign caller through.

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "app/dispatcher.hpp"
#include "capture/selection.hpp"
#include "fuzz_check.hpp"
#include "shell/page_rules.hpp"

namespace {

using namespace lumiscribe;
using nlohmann::json;

// Every argument reader on every key, as the command table's commands call them.
void read_arguments(const std::string& command, const json& args) {
  app::Args a(command, args, {});
  for (const auto& [key, value] : args.items()) {
    const char* k = key.c_str();
    FUZZ_CHECK(a.has(k));
    try {
      auto text = a.string(k);
      FUZZ_CHECK(value.is_string() && text == value.get<std::string>());
    } catch (const app::ArgError& e) {
      FUZZ_CHECK(e.key == key);
    }
    try {
      (void)a.number(k);
      FUZZ_CHECK(value.is_number());
    } catch (const app::ArgError&) {
      FUZZ_CHECK(!value.is_number());
    }
    try {
      auto n = a.integer(k);
      FUZZ_CHECK(value.is_number() && static_cast<double>(n) == value.get<double>());
    } catch (const app::ArgError&) {  // NOLINT(bugprone-empty-catch): refusing is fine
    }
    try {
      (void)a.strings(k);
    } catch (const app::ArgError&) {  // NOLINT(bugprone-empty-catch)
    }
    try {
      auto r = a.rect(k);
      // capture_selection and show_panel take it on: any numbers JSON can carry must map.
      (void)capture::map_selection(r, 1280, 1920, 1080);
    } catch (const app::ArgError&) {  // NOLINT(bugprone-empty-catch)
    }
  }
  try {
    (void)a.string("missing key");
    FUZZ_CHECK(args.contains("missing key"));
  } catch (const app::ArgError& e) {
    FUZZ_CHECK(e.key == "missing key");
  }
}

void json_channel(const std::string& text) {
  auto message = shell::parse_ipc_message(text);
  if (!message) return;
  FUZZ_CHECK(message->args.is_object());
  read_arguments(message->command, message->args);
  for (const char* command : {"event:emit", "event:emit_to"}) {
    auto event = shell::parse_event_request(command, message->args);
    if (event) (void)shell::event_script(event->event, event->payload);
  }
  // The answer goes back as JSON text whatever it holds.
  (void)shell::ipc_answer_text(message->args);
}

void byte_channel(FuzzedDataProvider& in) {
  const std::string uri = in.ConsumeRandomLengthString(256);
  const std::string path = in.ConsumeRandomLengthString(256);
  const std::string page = in.ConsumeRandomLengthString(256);
  const bool own_view = in.ConsumeBool();
  const bool has_origin = in.ConsumeBool();
  const std::string origin = in.ConsumeRandomLengthString(64);
  const std::string method = in.ConsumeRandomLengthString(16);
  const std::string body = in.ConsumeRemainingBytesAsString();

  auto target = shell::route_scheme_request(uri, path);
  if (target.kind != shell::SchemeTarget::Kind::NotFound) FUZZ_CHECK(shell::is_app_uri(uri));
  if (target.kind == shell::SchemeTarget::Kind::Asset) FUZZ_CHECK(target.name.find("..") == std::string::npos);

  auto refused = shell::check_ipc_caller(own_view, page,
                                         has_origin ? std::optional<std::string_view>(origin) : std::nullopt, method);
  if (!refused) {
    FUZZ_CHECK(own_view && shell::is_app_uri(page));
    FUZZ_CHECK(!has_origin || origin == shell::kOrigin);
  }
  if (target.kind == shell::SchemeTarget::Kind::Ipc && !refused) {
    app::Args a(target.name, json::object(), body, true);
    FUZZ_CHECK(a.raw() && a.take_body() == body);
  }

  for (bool new_window : {false, true}) {
    auto decision = shell::decide_navigation(page, new_window, false);
    if (decision == shell::Navigation::Allow) FUZZ_CHECK(shell::is_app_uri(page) || page == "about:blank");
    if (decision == shell::Navigation::OpenOutside) FUZZ_CHECK(shell::is_external_link(page));
  }
  (void)shell::mime_type_for(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  if (in.ConsumeBool()) {
    json_channel(in.ConsumeRemainingBytesAsString());
  } else {
    byte_channel(in);
  }
  return 0;
}
