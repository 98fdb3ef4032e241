/*
 * Fills the dispatcher's table with the commands the pages can call for captures, text
 * recognition, the model, shortcuts and windows. Most entries work in two steps: the outer lambda
 * reads the arguments and may throw, and the inner one owns the extracted values and makes the
 * reply on the thread named by RunOn. Entries added with add_later receive the reply callback
 * instead and pass it along to whatever finishes last. Many lambdas keep references to the App,
 * its shell or its capture session, so these must outlive every queued command.
 */
#include <cmath>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/capture_session.hpp"
#include "app/config.hpp"
#include "app/windows.hpp"
#include "capture/selection.hpp"
#include "documents/ocr_image.hpp"
#include "llm/download.hpp"
#include "llm/model.hpp"
#include "llm/runner.hpp"
#include "shell/clipboard.hpp"
#include "shell/hotkeys/desktop_keybindings.hpp"
#include "shell/main_loop.hpp"

namespace lumiscribe::app {

using nlohmann::json;

namespace {

Reply from_status(const Status& s) { return s ? Reply::json(nullptr) : Reply::failure(s.error()); }

// Works for any T that nlohmann can turn into ordered_json. The dump and parse step rebuilds the
// value as plain json, which sorts object keys, so the order of the first form is lost. Dumping
// throws on a string that is not valid UTF-8; the dispatcher then answers with a failure.
template <typename T>
Reply from_json(const Result<T>& r) {
  if (!r) return Reply::failure(r.error());
  nlohmann::ordered_json j = *r;
  return Reply::json(json::parse(j.dump()));
}

// Does the same as from_json, but goes through llm::to_json explicitly.
Reply from_status_json(const Result<llm::ModelStatus>& r) {
  if (!r) return Reply::failure(r.error());
  return Reply::json(json::parse(llm::to_json(*r).dump()));
}

}  // namespace

void register_commands(App& app) {
  Dispatcher& d = app.dispatcher;
  // The shell is dereferenced here, so it must exist before registration. The hotkeys are
  // dereferenced only inside handlers, so they are needed only when such a command runs.
  shell::Shell& shell = *app.shell;

  d.add("app_info", RunOn::Main, [](Args&) -> Work {
    return [] { return Reply::json({{"version", kVersion}, {"os", "linux"}}); };
  });
  // This answer and the next are fixed: neither command asks the desktop for anything, and opening
  // the settings simply succeeds.
  d.add("screen_permission", RunOn::Main, [](Args&) -> Work { return [] { return Reply::json("not_required"); }; });
  d.add("open_screen_settings", RunOn::Main, [](Args&) -> Work { return [] { return Reply::json(nullptr); }; });

  CaptureSession& session = app.capture;
  // Worker commands capture only this shot, which has its own lock. Capturing the whole session
  // there would expose its main-thread fields to another thread.
  capture::CaptureState& state = app.capture.shot;
  d.add_later("start_capture", [&shell, &session](Args& a) -> LaterWork {
    auto mode = a.string("mode");
    return [&shell, &session, mode](shell::IpcReply reply) {
      // The callback owns the reply because the screen grab may finish after this lambda has
      // returned. The page is answered with null once the outcome is a success.
      begin_capture(shell, session, mode, [reply = std::move(reply)](const Status& s) { reply(from_status(s)); });
    };
  });
  // Encoding a full screen takes tens of milliseconds: a worker's job, never the main loop's.
  d.add("get_screenshot", RunOn::Worker, [&state](Args&) -> Work {
    return [&state] {
      auto png = capture::get_screenshot(state);
      if (!png) return Reply::failure(png.error());
      // Both ends of the range are given, so zero bytes inside the PNG are copied like any others.
      return Reply::raw_bytes(std::string(png->begin(), png->end()), "image/png");
    };
  });
  d.add("capture_selection", RunOn::Worker, [&state](Args& a) -> Work {
    // All five numbers are read before anything is queued, so a missing one is answered without
    // touching the held shot.
    capture::SelectionRect rect{a.number("x"), a.number("y"), a.number("w"), a.number("h")};
    auto view_width = a.number("viewWidth");
    return [&state, rect, view_width] { return from_json(capture::capture_selection(state, rect, view_width)); };
  });
  d.add("close_overlay", RunOn::Main, [&shell, &session](Args&) -> Work {
    return [&shell, &session] {
      close_overlay(shell, session);
      return Reply::json(nullptr);
    };
  });
  d.add("ocr_image", RunOn::Worker, [](Args& a) -> Work {
    // The image is accepted only as a raw request body. This is not an ArgError, so the dispatcher
    // passes its text on without adding a key or command name.
    if (!a.raw()) throw std::runtime_error(documents::kExpectedRawBytes);
    auto body = a.take_body();
    // The closure takes ownership of the bytes, because Args is gone by the time the worker runs.
    // The span made below points into this body and is valid only while the work is running.
    return [body = std::move(body)] {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(body.data());  // NOLINT
      auto lines = documents::ocr_image(std::span<const std::uint8_t>(bytes, body.size()));
      if (!lines) return Reply::failure(lines.error());
      nlohmann::ordered_json j = *lines;
      return Reply::json(json::parse(j.dump()));
    };
  });

  d.add("model_status", RunOn::Main,
        [](Args&) -> Work { return [] { return from_status_json(llm::model_status()); }; });
  d.add("download_model", RunOn::Worker, [&shell](Args&) -> Work {
    return [&shell] {
      // Reported on the downloading thread; events leave from the main loop.
      auto progress = [&shell](const llm::Progress& p) {
        // The payload is built before posting, since p is only a reference passed for this call
        // and the main loop runs the posted function later.
        auto payload = json::parse(llm::to_json(p).dump());
        shell::post_to_main([&shell, payload = std::move(payload)] { shell.emit("model-progress", payload); });
      };
      return from_status_json(llm::download_model(progress));
    };
  });
  d.add("run_llama", RunOn::Model, [](Args& a) -> Work {
    // Arguments are checked before the request joins the model queue, so a malformed one fails at
    // once instead of waiting behind a long run.
    llm::LlamaRequest request{a.string("prompt"), a.string("schema"), a.strings("args")};
    return [request = std::move(request)] {
      auto answer = llm::run_llama(request);
      return answer ? Reply::json(*answer) : Reply::failure(answer.error());
    };
  });

  d.add_later("set_shortcuts", [&app](Args& a) -> LaterWork {
    auto capture = a.string("capture");
    auto collect = a.string("collect");
    return [&app, capture, collect](shell::IpcReply reply) {
      // The portal's presence is known only after a word with the session bus.
      app.hotkeys->when_ready([&app, capture, collect, reply = std::move(reply)] {
        // Conflicts are a normal answer, not a failure: the page gets a list, which is empty when
        // there are none. The inner callback takes its own copy of the reply, as it may outlive
        // the lambda around it.
        set_shortcuts(*app.hotkeys, app.tray, app.actions, capture, collect,
                      [reply](const std::vector<ShortcutConflict>& conflicts) {
                        nlohmann::ordered_json answer = conflicts;
                        reply(Reply::json(json::parse(answer.dump())));
                      });
      });
    };
  });
  // Where the desktop gives programs no global shortcuts: its own keyboard shortcuts run
  // `lumiscribe --capture` / `--collect`, added to GNOME's settings with the user's consent.
  auto desktop_status = [&app] {
    const std::string program = program_file().string();
    const bool gnome = shell::desktop_keys::gnome_available();
    const auto installed = shell::desktop_keys::installed();
    // "installed" is all or nothing: on GNOME with the capture shortcut present and the collect
    // one absent, it is false. The two command lines are filled in on any desktop, so the page
    // also has them when "desktop" is "other".
    return json{{"systemWide", app.hotkeys->system_wide()},
                {"desktop", gnome ? "gnome" : "other"},
                {"installed", gnome && installed.capture.has_value() && installed.collect.has_value()},
                {"commands",
                 {{"capture", shell::desktop_keys::command_for(program, "capture")},
                  {"collect", shell::desktop_keys::command_for(program, "collect")}}}};
  };
  d.add_later("desktop_shortcuts", [&app, desktop_status](Args&) -> LaterWork {
    return [&app, desktop_status](shell::IpcReply reply) {
      // system_wide is meaningful only after the portal question is settled, hence the wait.
      // desktop_status is copied into the lambda because it is a local of register_commands, which
      // has returned by then.
      app.hotkeys->when_ready([desktop_status, reply = std::move(reply)] { reply(Reply::json(desktop_status())); });
    };
  });
  d.add("add_desktop_shortcuts", RunOn::Main, [desktop_status](Args& a) -> Work {
    auto capture = a.string("capture");
    auto collect = a.string("collect");
    return [desktop_status, capture, collect] {
      const std::string program = program_file().string();
      if (Status s = shell::desktop_keys::install(program, capture, collect); !s) return Reply::failure(s.error());
      // The status is read again after the change, so the page learns the new state without a
      // second request. Removal below answers the same way.
      return Reply::json(desktop_status());
    };
  });
  d.add("remove_desktop_shortcuts", RunOn::Main, [desktop_status](Args&) -> Work {
    return [desktop_status] {
      if (Status s = shell::desktop_keys::remove(); !s) return Reply::failure(s.error());
      return Reply::json(desktop_status());
    };
  });
  d.add("pause_shortcuts", RunOn::Main, [&app](Args&) -> Work {
    return [&app] {
      pause_shortcuts(*app.hotkeys);
      return Reply::json(nullptr);
    };
  });

  // Whether the clipboard still holds one of our copies, and which: a copy that is to be replaced by a
  // better version later is replaced only while the user has not copied anything else since.
  d.add("clipboard_ownership", RunOn::Main, [](Args&) -> Work {
    return [] {
      // The serial is read once so that both fields agree. Zero means no copy of ours is held: 7
      // gives owned true and serial 7, while 0 gives owned false and serial null.
      auto serial = shell::clipboard_held_serial();
      return Reply::json({{"owned", serial != 0}, {"serial", serial != 0 ? json(serial) : json(nullptr)}});
    };
  });

  d.add("open_main", RunOn::Main, [&shell](Args& a) -> Work {
    auto route = a.string("route");
    return [&shell, route] { return from_status(show_main(shell, route)); };
  });
  d.add("show_panel", RunOn::Main, [&shell](Args& a) -> Work {
    // A whole number in floating form is accepted, so 12.0 becomes 12, but 12.5 is refused before
    // any panel is shown.
    auto id = a.integer("captureId");
    auto selection = a.rect("selection");
    return [&shell, id, selection] { return from_status(show_panel(shell, id, selection)); };
  });
  d.add("open_collect", RunOn::Main,
        [&shell](Args&) -> Work { return [&shell] { return from_status(open_collect(shell)); }; });
  d.add("open_documents", RunOn::Main,
        [&shell](Args&) -> Work { return [&shell] { return from_status(open_documents(shell)); }; });
  d.add("close_window", RunOn::Main, [&shell](Args& a) -> Work {
    auto label = a.string("label");
    return [&shell, label] {
      // Nothing is read back from close, so the page gets null whenever the call returns normally.
      shell.close(label);
      return Reply::json(nullptr);
    };
  });
  d.add("move_window", RunOn::Main, [&shell](Args& a) -> Work {
    auto label = a.string("label");
    auto x = a.number("x");
    auto y = a.number("y");
    return [&shell, label, x, y] {
      // lround rounds halves away from zero, also for negative positions: 10.5 becomes 11 and
      // -10.5 becomes -11, where a bare cast would cut both towards zero.
      shell.set_position(label, static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
      return Reply::json(nullptr);
    };
  });
  d.add("resize_window", RunOn::Main, [&shell](Args& a) -> Work {
    auto label = a.string("label");
    auto width = a.number("width");
    auto height = a.number("height");
    return [&shell, label, width, height] {
      // Sizes are rounded as positions are, so a width of 300.6 becomes 301 rather than 300.
      shell.set_size(label, static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
      return Reply::json(nullptr);
    };
  });
}

}  // namespace lumiscribe::app
