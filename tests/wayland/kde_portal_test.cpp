// The desktop-portal paths against the real thing: a headless KDE Plasma session (KWin, the
// desktop portal and its KDE backend) that kde_session.py starts around this program. Keys are
// pressed through KWin's fake input by the Wayland probe.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/shortcuts.hpp"
#include "app/tray_menu.hpp"
#include "menu_hint.hpp"
#include "recording_app.hpp"
#include "shell/hotkeys/desktop_keybindings.hpp"
#include "shell/hotkeys/global_shortcuts.hpp"
#include "shell/screen/portal.hpp"
#include "shell/screen/screen.hpp"

namespace lumiscribe {
namespace {

using testing::menu_item_hint;
using testing::RecordingApp;

bool wait_until(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(15)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (!condition()) g_usleep(5000);
  }
  return true;
}

void run_for(std::chrono::milliseconds time) {
  bool done = false;
  g_timeout_add(
      static_cast<guint>(time.count()),
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &done);
  wait_until([&] { return done; });
}

// Presses keys through the compositor, as the keyboard would.
void press(const std::string& keys) {
  const char* probe = std::getenv("LUMISCRIBE_WAYLAND_PROBE");
  ASSERT_NE(probe, nullptr);
  gchar* argv[] = {const_cast<gchar*>(probe), const_cast<gchar*>("key"), const_cast<gchar*>(keys.c_str()), nullptr};
  gint status = 0;
  ASSERT_TRUE(
      g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr, &status, nullptr));
  ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr)) << "the probe could not press " << keys;
}

struct Rgb {
  int r, g, b;
};
// A quarter of the screen each, so a shifted or scaled image shows at once.
constexpr Rgb kQuadrants[4] = {{200, 30, 30}, {30, 160, 40}, {20, 40, 210}, {230, 200, 20}};

gboolean draw_quadrants(GtkWidget* widget, cairo_t* cr, gpointer) {
  const double w = gtk_widget_get_allocated_width(widget);
  const double h = gtk_widget_get_allocated_height(widget);
  for (int i = 0; i < 4; ++i) {
    cairo_set_source_rgb(cr, kQuadrants[i].r / 255.0, kQuadrants[i].g / 255.0, kQuadrants[i].b / 255.0);
    cairo_rectangle(cr, (i % 2) * w / 2, (i / 2) * h / 2, w / 2, h / 2);
    cairo_fill(cr);
  }
  return TRUE;
}

TEST(KdeScreenshot, ThePortalGivesTheMonitorsPixels) {
  ASSERT_EQ(screen::current_backend(), screen::Backend::kPortal);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* area = gtk_drawing_area_new();
  g_signal_connect(area, "draw", G_CALLBACK(draw_quadrants), nullptr);
  gtk_container_add(GTK_CONTAINER(window), area);
  gtk_window_fullscreen(GTK_WINDOW(window));
  gtk_widget_show_all(window);
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(area) && gtk_widget_get_allocated_width(area) == 1280; }));
  run_for(std::chrono::milliseconds(800));  // the compositor shows the first frame

  auto monitors = screen::list_monitors();
  ASSERT_TRUE(monitors.ok()) << monitors.error();
  ASSERT_EQ(monitors->size(), 1U);
  EXPECT_EQ(monitors->front().width, 1280U);
  EXPECT_EQ(monitors->front().height, 800U);

  std::optional<Result<Shot>> shot;
  screen::capture_monitor(monitors->front(), [&shot](Result<Shot> s) { shot.emplace(std::move(s)); });
  ASSERT_TRUE(wait_until([&] { return shot.has_value(); })) << "the portal never answered";
  ASSERT_TRUE(shot->ok()) << shot->error();
  const Shot& image = shot->value();
  ASSERT_EQ(image.width, 1280U);
  ASSERT_EQ(image.height, 800U);
  // Four pixels from the centre in three quadrants, so an image shifted by a few pixels fails;
  // the pointer's arrow (drawn into the screenshot) hangs down-right of the centre, so the
  // fourth quadrant is read further out.
  const std::pair<std::uint32_t, std::uint32_t> points[4] = {{636, 396}, {644, 396}, {636, 404}, {700, 460}};
  for (int i = 0; i < 4; ++i) {
    const auto [x, y] = points[i];
    const std::uint8_t* p = &image.rgba[(std::size_t{y} * image.width + x) * 4];
    SCOPED_TRACE("quadrant " + std::to_string(i));
    EXPECT_NEAR(p[0], kQuadrants[i].r, 2);
    EXPECT_NEAR(p[1], kQuadrants[i].g, 2);
    EXPECT_NEAR(p[2], kQuadrants[i].b, 2);
  }
  // The portal's file is read and removed: nothing of the screen stays on disk.
  const std::filesystem::path pictures = std::filesystem::path(std::getenv("HOME")) / "Pictures";
  EXPECT_TRUE(std::filesystem::is_empty(pictures));
  gtk_widget_destroy(window);
}

class KdeShortcuts : public ::testing::Test {
 protected:
  void SetUp() override {
    service_ = shell::create_global_shortcuts();
    bool ready = false;
    service_->when_ready([&ready] { ready = true; });
    ASSERT_TRUE(wait_until([&] { return ready; }));
    auto capture = shell::make_menu_entry("capture", "Capture Text", true, std::nullopt);
    auto collect = shell::make_menu_entry("collect", "Start Collect Session", true, std::nullopt);
    ASSERT_TRUE(capture.ok() && collect.ok());
    tray_.items = app::TrayItems{*capture, *collect};
  }
  void TearDown() override { service_->unregister_all(); }

  std::vector<app::ShortcutConflict> set(const std::string& capture, const std::string& collect) {
    std::optional<std::vector<app::ShortcutConflict>> answer;
    app::set_shortcuts(*service_, tray_, recorder_.actions(), capture, collect,
                       [&answer](std::vector<app::ShortcutConflict> c) { answer = std::move(c); });
    EXPECT_TRUE(wait_until([&] { return answer.has_value(); })) << "set_shortcuts never answered";
    return answer.value_or(std::vector<app::ShortcutConflict>{});
  }

  bool calls_reach(std::size_t count) {
    return wait_until([&] { return recorder_.calls.size() >= count; }, std::chrono::seconds(5));
  }

  std::unique_ptr<shell::GlobalShortcuts> service_;
  app::TrayState tray_;
  RecordingApp recorder_;
};

TEST_F(KdeShortcuts, BoundShortcutsFireTheirActionsOnAKeyPress) {
  EXPECT_TRUE(set("Control+Shift+G", "Control+Shift+Alt+G").empty());
  EXPECT_EQ(service_->registered(), (std::vector<std::string>{"Control+Shift+G", "Control+Shift+Alt+G"}));

  press("ctrl+shift+g");
  ASSERT_TRUE(calls_reach(1));
  press("ctrl+shift+alt+g");
  ASSERT_TRUE(calls_reach(2));
  press("ctrl+shift+alt+g");  // the collect window is open now: it is told instead
  ASSERT_TRUE(calls_reach(3));
  run_for(std::chrono::milliseconds(800));  // a release (Deactivated) must not act
  EXPECT_EQ(recorder_.calls, (std::vector<std::string>{"begin_capture single", "open_collect",
                                                       "emit_to collect collect-shortcut null"}));

  // Paused: the desktop no longer fires them.
  app::pause_shortcuts(*service_);
  press("ctrl+shift+g");
  run_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(recorder_.calls.size(), 3U);

  // Set again after the pause (the settings screen records keys that way): they fire again.
  EXPECT_TRUE(set("Control+Shift+G", "Control+Shift+Alt+G").empty());
  press("ctrl+shift+g");
  ASSERT_TRUE(calls_reach(4));
  EXPECT_EQ(recorder_.calls.back(), "begin_capture single");
}

TEST_F(KdeShortcuts, OneKeyForBothIsAConflictAndTheTrayShowsWhatFires) {
  const auto conflicts = set("Control+Shift+G", "control+shift+g");
  ASSERT_EQ(conflicts.size(), 1U);
  EXPECT_EQ(conflicts[0].action, "collect");
  EXPECT_EQ(conflicts[0].accelerator, "control+shift+g");
  EXPECT_EQ(conflicts[0].reason, app::kSameAsCaptureReason);
  EXPECT_EQ(service_->registered(), std::vector<std::string>{"Control+Shift+G"});
  EXPECT_EQ(menu_item_hint(tray_.items->capture.widget()), "Shift+Ctrl+G");
  EXPECT_EQ(menu_item_hint(tray_.items->collect.widget()), "");

  press("ctrl+shift+g");
  ASSERT_TRUE(calls_reach(1));
  run_for(std::chrono::milliseconds(800));
  EXPECT_EQ(recorder_.calls, std::vector<std::string>{"begin_capture single"});
}

// The session of kde_session.py --portals=none: the desktop portal runs with no backend and the
// desktop calls itself GNOME, as GNOME 43 has no GlobalShortcuts portal.
using WithoutBackend = KdeShortcuts;

TEST_F(WithoutBackend, TheScreenshotIsRefusedInItsWords) {
  auto monitors = screen::list_monitors();
  ASSERT_TRUE(monitors.ok()) << monitors.error();
  std::optional<Result<Shot>> shot;
  screen::capture_monitor(monitors->front(), [&shot](Result<Shot> s) { shot.emplace(std::move(s)); });
  ASSERT_TRUE(wait_until([&] { return shot.has_value(); })) << "no answer";
  ASSERT_FALSE(shot->ok());
  EXPECT_EQ(shot->error().rfind("the screenshot portal is not available: ", 0), 0U) << shot->error();
}

TEST_F(WithoutBackend, GnomesOwnShortcutsStandInOnceTheUserAddsThem) {
  EXPECT_FALSE(service_->system_wide());
  const std::string refusal =
      "this desktop gives programs no global shortcuts; add Lumiscribe's shortcuts to the desktop in Settings";
  const auto before = set("Control+Shift+G", "Control+Shift+Alt+G");
  ASSERT_EQ(before.size(), 2U);
  EXPECT_EQ(before[0].reason, refusal);
  EXPECT_EQ(before[1].reason, refusal);
  EXPECT_EQ(menu_item_hint(tray_.items->capture.widget()), "");

  ASSERT_TRUE(shell::desktop_keys::install("/usr/bin/lumiscribe", "Control+Shift+G", "Control+Shift+Alt+G").ok());
  EXPECT_TRUE(set("Alt+F9", "Super+C").empty());
  const auto installed = shell::desktop_keys::installed();
  EXPECT_EQ(installed.capture, "Alt+F9");
  EXPECT_EQ(installed.collect, "Super+C");
  EXPECT_EQ(menu_item_hint(tray_.items->capture.widget()), "Alt+F9");
  EXPECT_EQ(menu_item_hint(tray_.items->collect.widget()), "Super+C");
  EXPECT_TRUE(shell::desktop_keys::remove().ok());
}

}  // namespace
}  // namespace lumiscribe

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "cannot open the Wayland display\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
