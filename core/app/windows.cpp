#include "app/windows.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "shell/main_loop.hpp"
#include "system/memory.hpp"

namespace lumiscribe::app {

Point panel_position(const Rect& selection, const PanelArea& area) {
  constexpr double kGap = 16;
  const double max_y = std::max(area.height - kPanelHeight - kGap, kGap);
  double px = selection.x + selection.w + kGap;
  if (!(area.width - kGap >= px + kPanelWidth)) {
    px = selection.x - kPanelWidth - kGap;
    if (!(px >= kGap)) px = std::max(area.width - kPanelWidth - kGap, kGap);
  }
  const double py = std::clamp(selection.y, kGap, max_y);
  return {area.x + px, area.y + py};
}

Point floating_position(const std::optional<shell::MonitorGeometry>& primary, double window_width) {
  if (!primary) return {100, 80};
  // The monitor is reported in logical pixels already, which is what dividing the device
  // pixels by the scale factor gives.
  return {primary->x + primary->width - window_width - 24, primary->y + 48.0};
}

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

shell::WindowSpec engine_window_spec() {
  shell::WindowSpec spec;
  spec.label = "engine";
  spec.route = "/engine";
  spec.title = "Lumiscribe engine";
  spec.visible = false;
  spec.focused = false;
  spec.skip_taskbar = true;
  return spec;
}

shell::WindowSpec main_window_spec(const std::string& route) {
  shell::WindowSpec spec;
  spec.label = "main";
  spec.route = "/main/" + route;
  spec.title = "Lumiscribe";
  spec.width = 1000;
  spec.height = 680;
  spec.min_width = 760;
  spec.min_height = 520;
  spec.centered = true;
  spec.close_hides = true;
  return spec;
}

Status show_main(shell::Shell& shell, const std::string& route) {
  if (shell.has_window("main")) {
    if (auto s = shell.show("main"); !s) return s;
    if (auto s = shell.unminimize("main"); !s) return s;
    if (auto s = shell.focus("main"); !s) return s;
    shell.emit_to("main", "navigate", route);
    return ok_status();
  }
  return shell.create_window(main_window_spec(route));
}

namespace {

// Long enough for the panel just shown to paint and settle before another page loads beside it
// in the shared web process.
constexpr auto kPreparePanelAfter = std::chrono::seconds(2);

// Captures often come in bursts; the memory a capture freed serves the next one without a page
// fault in a burst, and goes back once none has come for this long. Each call starts the wait
// again.
constexpr auto kSettledAfter = std::chrono::seconds(30);

}  // namespace

void prepare_panel(shell::Shell& shell) {
  if (shell.has_prepared("panel")) return;
  shell::WindowSpec spec;
  spec.label = "panel";
  spec.width = static_cast<int>(kPanelWidth);
  spec.height = static_cast<int>(kPanelHeight);
  spec.resizable = false;
  spec.transparent = true;
  if (auto s = shell.prepare_window(spec); !s) shell::log_warning("cannot prepare the result panel: " + s.error());
  return_memory_when_settled();
}

void return_memory_when_settled() {
  static unsigned latest = 0;
  shell::run_after(kSettledAfter, [call = ++latest] {
    if (call == latest) system::return_free_heap();
  });
}

shell::WindowSpec panel_window_spec(int64_t capture_id, const Point& at) {
  shell::WindowSpec spec;
  spec.label = "panel";
  spec.route = "/panel?id=" + std::to_string(capture_id);
  spec.title = "Lumiscribe result";
  spec.width = static_cast<int>(kPanelWidth);
  spec.height = static_cast<int>(kPanelHeight);
  spec.x = static_cast<int>(std::lround(at.x));
  spec.y = static_cast<int>(std::lround(at.y));
  spec.decorated = false;
  spec.resizable = false;
  spec.always_on_top = true;
  spec.skip_taskbar = true;
  spec.focused = true;
  spec.transparent = true;
  // Never seen blank: shown with the page's first screen, and the overlay leaves in that moment.
  spec.show_when_ready = true;
  spec.replaces = "overlay";
  return spec;
}

Status show_panel(shell::Shell& shell, int64_t capture_id, const Rect& selection) {
  PanelArea area;
  if (shell.has_window("overlay")) {
    auto g = shell.geometry("overlay");
    if (!g) return make_error(g.error());
    area = PanelArea{static_cast<double>(g->x), static_cast<double>(g->y), static_cast<double>(g->width),
                     static_cast<double>(g->height)};
  }
  Point at = panel_position(selection, area);
  shell.close("panel");
  if (auto s = shell.create_window(panel_window_spec(capture_id, at)); !s) return s;
  (void)shell.focus("panel");
  // The overlay closes as the panel appears (`replaces`), not before: the frozen screen stays
  // until the result is there to see.
  shell::run_after(kPreparePanelAfter, [&shell] { prepare_panel(shell); });
  return ok_status();
}

namespace {

Status open_floating(shell::Shell& shell, const std::string& label, double width, double height,
                     const std::string& title, bool on_top, bool focused) {
  if (shell.has_window(label)) {
    if (auto s = shell.show(label); !s) return s;
    if (label == "documents") {
      if (auto s = shell.unminimize(label); !s) return s;
    }
    return shell.focus(label);
  }
  auto primary = shell.primary_monitor();
  if (!primary) return make_error(primary.error());
  Point at = floating_position(*primary, width);

  shell::WindowSpec spec;
  spec.label = label;
  spec.route = "/" + label;
  spec.title = title;
  spec.width = static_cast<int>(width);
  spec.height = static_cast<int>(height);
  spec.x = static_cast<int>(std::lround(at.x));
  spec.y = static_cast<int>(std::lround(at.y));
  spec.decorated = false;
  spec.resizable = false;
  spec.always_on_top = on_top;
  spec.skip_taskbar = true;
  spec.focused = focused;
  spec.transparent = true;
  return shell.create_window(spec);
}

}  // namespace

Status open_collect(shell::Shell& shell) {
  return open_floating(shell, "collect", kCollectWidth, 500, "Lumiscribe Collect", true, false);
}

Status open_documents(shell::Shell& shell) {
  return open_floating(shell, "documents", kDocumentsWidth, 580, "Lumiscribe Documents", false, true);
}

}  // namespace lumiscribe::app
