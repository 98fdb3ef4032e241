#include "app/capture_session.hpp"

#include <gtk/gtk.h>

#include "app/windows.hpp"
#include "capture/monitor.hpp"
#include "shell/screen/screen.hpp"

namespace lumiscribe::app {

shell::Backdrop backdrop_of(const capture::Shot& shot) {
  shell::Backdrop b;
  b.width = static_cast<int>(shot.width);
  b.height = static_cast<int>(shot.height);
  b.bgra.resize(shot.rgba.size());
  const std::uint8_t* in = shot.rgba.data();
  unsigned char* out = b.bgra.data();
  for (size_t i = 0, n = shot.rgba.size(); i + 3 < n; i += 4) {
    out[i] = in[i + 2];
    out[i + 1] = in[i + 1];
    out[i + 2] = in[i];
    out[i + 3] = 0xFF;  // a screen is opaque, so no premultiplying is needed
  }
  return b;
}

Status begin_capture(shell::Shell& shell, capture::CaptureState& state, const std::string& mode) {
  if (shell.has_window("overlay")) {
    shell.close("overlay");
    // Let the server drop the old overlay before the screen is read again.
    gdk_display_sync(gdk_display_get_default());
  }
  auto monitor = screen::freeze_monitor_under_pointer(state);
  if (!monitor) return make_error(monitor.error());

  std::shared_ptr<const shell::Backdrop> backdrop;
  {
    // The shot stays held for the page; the backdrop is a converted copy for painting.
    auto shot = state.take();
    if (shot) {
      backdrop = std::make_shared<shell::Backdrop>(backdrop_of(*shot));
      state.store(std::move(*shot));
    }
  }

  shell::WindowSpec spec;
  spec.label = "overlay";
  spec.route = capture::overlay_url(mode).substr(std::string("index.html#").size());
  spec.title = "Lumiscribe capture";
  double scale = monitor->scale > 0 ? monitor->scale : 1.0;
  spec.width = static_cast<int>(monitor->width / scale);
  spec.height = static_cast<int>(monitor->height / scale);
  spec.x = static_cast<int>(monitor->x / scale);
  spec.y = static_cast<int>(monitor->y / scale);
  spec.decorated = false;
  spec.resizable = false;
  spec.always_on_top = true;
  spec.skip_taskbar = true;
  spec.focused = true;
  spec.backdrop = std::move(backdrop);
  if (auto s = shell.create_window(spec); !s) return make_error("cannot open the capture overlay: " + s.error());
  if (GtkWindow* window = shell.gtk_window("overlay")) {
    // Cover the monitor exactly, above panels and docks.
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_NORMAL);
    gtk_window_fullscreen(window);
    // Escape ends the session at every stage, even before the page has loaded and can hear it.
    struct Session {
      shell::Shell* shell;
      capture::CaptureState* state;
    };
    g_signal_connect_data(
        window, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer data) -> gboolean {
          if (event->keyval != GDK_KEY_Escape) return FALSE;
          auto* session = static_cast<Session*>(data);
          shell::Shell* sh = session->shell;
          capture::CaptureState* st = session->state;
          // Closed from the loop, not inside the window's own event handler.
          shell::Shell::post_to_main([sh, st] { close_overlay(*sh, *st); });
          return TRUE;
        }),
        new Session{&shell, &state}, +[](gpointer data, GClosure*) { delete static_cast<Session*>(data); },
        static_cast<GConnectFlags>(0));
  }
  (void)shell.focus("overlay");
  return ok_status();
}

void close_overlay(shell::Shell& shell, capture::CaptureState& state) {
  state.clear();
  shell.close("overlay");
}

void report_capture_error(shell::Shell& shell, const std::string& message) {
  if (auto s = show_main(shell, "timeline?error=" + percent_encode(message)); !s) {
    g_warning("cannot show the capture error: %s", s.error().c_str());
  }
}

}  // namespace lumiscribe::app
