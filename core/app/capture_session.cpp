#include "app/capture_session.hpp"

#include <chrono>
#include <memory>

#include "app/windows.hpp"
#include "capture/monitor.hpp"
#include "shell/main_loop.hpp"
#include "shell/screen/screen.hpp"

namespace lumiscribe::app {
namespace {

// Long enough for the result panel to appear and settle before the next overlay's page loads
// beside it in the shared web process.
constexpr auto kPrepareOverlayAfter = std::chrono::seconds(1);

// The overlay over `monitor` (in device pixels).
shell::WindowSpec overlay_spec(const std::string& mode, const Monitor& monitor) {
  shell::WindowSpec spec;
  spec.label = "overlay";
  spec.route = capture::overlay_route(mode);
  spec.title = "Lumiscribe capture";
  double scale = monitor.scale > 0 ? monitor.scale : 1.0;
  spec.width = static_cast<int>(monitor.width / scale);
  spec.height = static_cast<int>(monitor.height / scale);
  spec.x = static_cast<int>(monitor.x / scale);
  spec.y = static_cast<int>(monitor.y / scale);
  spec.decorated = false;
  spec.resizable = false;
  spec.always_on_top = true;
  spec.skip_taskbar = true;
  spec.focused = true;
  spec.fullscreen = true;
  spec.transparent = true;
  // A drag begun the moment the overlay appears belongs to the page, even one still loading.
  spec.hold_input_until_ready = true;
  // Until the page's first frames are out, the shell dims the screen and draws the drag itself,
  // with the page's dim (0x52 of black, --dim in ui/styles/tokens.css).
  spec.sketch_dim = 0x52 / 255.0;
  return spec;
}

// Opens the overlay over the frozen monitor. The shot is held for the page; the backdrop is a
// converted copy painted under it.
Status open_overlay(shell::Shell& shell, CaptureSession& session, const std::string& mode, FrozenScreen frozen) {
  auto backdrop = std::make_shared<shell::Backdrop>(shell::make_backdrop(frozen.shot));
  session.shot.store(std::move(frozen.shot));

  shell::WindowSpec spec = overlay_spec(mode, frozen.monitor);
  spec.backdrop = std::move(backdrop);
  // Escape ends the session at every stage, even before the page has loaded and can hear it.
  spec.on_escape = [&shell, &session] { close_overlay(shell, session); };
  spec.on_closed = [&shell] { shell::run_after(kPrepareOverlayAfter, [&shell] { prepare_overlay(shell); }); };
  if (auto s = shell.create_window(spec); !s) return make_error("cannot open the capture overlay: " + s.error());
  (void)shell.focus("overlay");
  return ok_status();
}

}  // namespace

void prepare_overlay(shell::Shell& shell) {
  // Never while a capture is under way: a page loading beside it would slow the drag.
  if (shell.has_prepared("overlay") || shell.has_window("overlay")) return;
  shell::WindowSpec spec;
  spec.label = "overlay";
  if (auto primary = shell.primary_monitor(); primary && *primary) {
    spec.width = (*primary)->width;
    spec.height = (*primary)->height;
    spec.x = (*primary)->x;
    spec.y = (*primary)->y;
  }
  spec.resizable = false;
  spec.transparent = true;
  if (auto s = shell.prepare_window(spec); !s) shell::log_warning("cannot prepare the overlay: " + s.error());
  return_memory_when_settled();
}

void freeze_monitor_under_pointer(std::function<void(Result<FrozenScreen>)> done) {
  auto pointer = screen::pointer_position();
  if (!pointer) return done(make_error("cannot read the cursor position: " + pointer.error()));
  auto monitors = screen::list_monitors();
  if (!monitors) return done(make_error("cannot list displays: " + monitors.error()));
  if (monitors->empty()) return done(make_error("No display found"));
  const Monitor chosen = (*monitors)[capture::choose_monitor(*monitors, pointer->x, pointer->y)];
  screen::capture_monitor(chosen, [chosen, done = std::move(done)](Result<Shot> shot) {
    if (!shot) return done(make_error("Screen capture failed: " + shot.error()));
    done(FrozenScreen{chosen, std::move(shot).value()});
  });
}

namespace {

// Past this, on a desktop that asks, the desktop is most likely asking the user; the overlay page
// then says so instead of leaving the user with a silent wait. Desktops that never ask get no
// notice, however slow their answer.
constexpr std::chrono::milliseconds kAskingAfter{1500};

// A small window of the overlay page with one card: what the desktop is asking, or what to do
// now that it refused. Small and not kept on top, so the desktop's own dialog stays in view.
void open_notice(shell::Shell& shell, const std::string& mode, const std::string& state) {
  shell.close("overlay");
  shell::WindowSpec spec;
  spec.label = "overlay";
  spec.route = capture::overlay_route(mode) + "&" + state + "=1";
  spec.title = "Lumiscribe capture";
  spec.width = 520;
  spec.height = 320;
  spec.centered = true;
  spec.decorated = false;
  spec.resizable = false;
  spec.skip_taskbar = true;
  spec.on_escape = [&shell] { shell.close("overlay"); };
  if (auto s = shell.create_window(spec); !s) shell::log_warning("cannot open the capture notice: " + s.error());
}

void answer_waiting(CaptureSession& session, const Status& status) {
  auto waiting = std::move(session.waiting);
  session.waiting.clear();
  for (auto& answer : waiting) answer(status);
}

void grab_and_open(shell::Shell& shell, CaptureSession& session, bool may_ask) {
  const unsigned grab = ++session.grabs;
  auto asked = std::make_shared<bool>(false);
  if (may_ask && screen::desktop_may_ask()) {
    shell::run_after(kAskingAfter, [&shell, &session, grab, asked] {
      if (grab != session.grabs || session.waiting.empty()) return;
      *asked = true;
      open_notice(shell, session.mode, "asking");
    });
  }
  freeze_monitor_under_pointer([&shell, &session, grab, asked](Result<FrozenScreen> frozen) {
    if (grab != session.grabs) return;
    if (*asked) {
      // The user closed the notice: the capture was called off while the desktop asked.
      if (!shell.has_window("overlay")) return answer_waiting(session, ok_status());
      shell.close("overlay");
      shell.sync_display();
      // The notice may be in the picture; now that the desktop allows it, read the screen again.
      if (frozen) return grab_and_open(shell, session, false);
    }
    if (!frozen && screen::is_refusal(frozen.error())) {
      open_notice(shell, session.mode, "denied");
      return answer_waiting(session, ok_status());
    }
    Status opened = frozen ? open_overlay(shell, session, session.mode, std::move(frozen).value())
                           : Status(make_error(frozen.error()));
    answer_waiting(session, opened);
  });
}

}  // namespace

void begin_capture(shell::Shell& shell, CaptureSession& session, const std::string& mode,
                   std::function<void(Status)> done) {
  session.mode = mode;
  session.waiting.push_back(std::move(done));
  if (session.waiting.size() > 1) return;  // the grab under way answers this start too

  if (shell.has_window("overlay")) {
    shell.close("overlay");
    // Let the server drop the old overlay before the screen is read again.
    shell.sync_display();
  }
  grab_and_open(shell, session, true);
}

void close_overlay(shell::Shell& shell, CaptureSession& session) {
  session.shot.clear();
  shell.close("overlay");
}

void report_capture_error(shell::Shell& shell, const std::string& message) {
  if (auto s = show_main(shell, "timeline?error=" + percent_encode(message)); !s) {
    shell::log_warning("cannot show the capture error: " + s.error());
  }
}

}  // namespace lumiscribe::app
