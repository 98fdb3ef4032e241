/*
 * Compares screen grabs with a picture known pixel by pixel, and checks the choices made before a
 * grab. In the X tests start() launches a private server, points DISPLAY at it and connects a
 * painter; the painter draws and records rectangles, the code under test reads the screen back,
 * and mismatches() holds the result against the record. grab_now() and freeze_now() turn callback
 * answers into plain return values. The remaining tests start no server: they cover connection
 * errors, the choice of backend and the cropping of a desktop image.
 */
#include "shell/screen/screen.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "app/capture_session.hpp"
#include "env_guard.hpp"
#include "shell/screen/portal.hpp"
#include "shell/screen/x11.hpp"
#include "x_painter.hpp"
#include "xvfb_server.hpp"

namespace lumiscribe::screen {
namespace {

using lumiscribe::testing::DisplayReservation;
using lumiscribe::testing::EnvGuard;
using lumiscribe::testing::Rgb;
using lumiscribe::testing::XPainter;
using lumiscribe::testing::XvfbServer;

// X11 grabs answer before capture_monitor returns.
Result<Shot> grab_now(const Monitor& monitor) {
  std::optional<Result<Shot>> answer;
  capture_monitor(monitor, [&answer](Result<Shot> shot) { answer.emplace(std::move(shot)); });
  // This does not stop the test, so value_or below turns a missing answer into an error that the
  // caller's own check reports, instead of reading an empty optional.
  EXPECT_TRUE(answer.has_value()) << "an X11 grab was not answered at once";
  return answer.value_or(Result<Shot>(make_error("no answer")));
}

Result<app::FrozenScreen> freeze_now() {
  std::optional<Result<app::FrozenScreen>> answer;
  app::freeze_monitor_under_pointer([&answer](Result<app::FrozenScreen> frozen) { answer.emplace(std::move(frozen)); });
  EXPECT_TRUE(answer.has_value()) << "an X11 freeze was not answered at once";
  return answer.value_or(Result<app::FrozenScreen>(make_error("no answer")));
}

// Counts the pixels of `shot` (taken at `origin` of the screen) that differ from what was painted.
std::size_t mismatches(const Shot& shot, const XPainter& painter, int origin_x, int origin_y, std::string* first) {
  std::size_t bad = 0;
  for (std::uint32_t y = 0; y < shot.height; ++y) {
    for (std::uint32_t x = 0; x < shot.width; ++x) {
      // Rows are packed with no padding, four bytes a pixel: in a shot 1920 wide, pixel 5,2 starts
      // at (2 * 1920 + 5) * 4 = 15380.
      const std::uint8_t* p = &shot.rgba[(std::size_t{y} * shot.width + x) * 4];
      Rgb want = painter.expected(origin_x + static_cast<int>(x), origin_y + static_cast<int>(y));
      // Alpha is compared as well: a grab has to deliver every pixel fully opaque.
      if (p[0] != want.r || p[1] != want.g || p[2] != want.b || p[3] != 255) {
        // Only the first difference is described. The string keeps its old text when nothing
        // differs, so it means something only if the count is above zero.
        if (bad++ == 0 && first != nullptr) {
          *first = "at " + std::to_string(x) + "," + std::to_string(y) + " got " + std::to_string(p[0]) + "," +
                   std::to_string(p[1]) + "," + std::to_string(p[2]) + "," + std::to_string(p[3]) + " want " +
                   std::to_string(want.r) + "," + std::to_string(want.g) + "," + std::to_string(want.b);
        }
      }
    }
  }
  return bad;
}

// One private X server per test, with the session variables cleared so X11 is chosen.
class XScreen : public ::testing::Test {
 protected:
  void start(const std::string& screen, const std::vector<std::string>& extra = {},
             const std::string& display_name = "") {
    // The server comes first because its display name is known only once it runs. DISPLAY serves
    // the code under test; the painter is given the name directly.
    server = std::make_unique<XvfbServer>(screen, extra, display_name);
    display = std::make_unique<EnvGuard>("DISPLAY", server->display());
    painter = std::make_unique<XPainter>(server->display());
  }

  EnvGuard session{"XDG_SESSION_TYPE", std::nullopt};
  EnvGuard wayland{"WAYLAND_DISPLAY", std::nullopt};
  std::unique_ptr<DisplayReservation> reserved;  // outlives the server, which stops first
  std::unique_ptr<XvfbServer> server;
  std::unique_ptr<EnvGuard> display;
  // Members are destroyed in reverse order, so the painter disconnects while its server still
  // runs.
  std::unique_ptr<XPainter> painter;
};

TEST_F(XScreen, GrabsExactColoursAtDepth24WithEachTransfer) {
  start("1920x1080x24");
  painter->paint_test_pattern(true);
  EXPECT_EQ(current_backend(), Backend::kX11);
  for (auto transfer : {x11::Transfer::kSharedMemory, x11::Transfer::kGetImage, x11::Transfer::kAuto}) {
    SCOPED_TRACE(static_cast<int>(transfer));
    auto shot = x11::grab(Monitor{0, 0, 1920, 1080, 1.0}, transfer);
    ASSERT_TRUE(shot.ok()) << shot.error();
    ASSERT_EQ(shot->width, 1920u);
    ASSERT_EQ(shot->height, 1080u);
    std::string first;
    EXPECT_EQ(mismatches(*shot, *painter, 0, 0, &first), 0u) << first;

    // An area off the origin with an odd width: it crosses the band edge at x = 240 and holds both
    // mid-tone patches, the first at 11,7 of the shot (101 - 90, 77 - 70).
    auto part = x11::grab(Monitor{90, 70, 333, 250, 1.0}, transfer);
    ASSERT_TRUE(part.ok()) << part.error();
    EXPECT_EQ(part->width, 333u);
    EXPECT_EQ(mismatches(*part, *painter, 90, 70, &first), 0u) << first;
  }
}

TEST_F(XScreen, ReadsTheVisualsMasksAtDepth16) {
  start("1024x768x16");
  ASSERT_EQ(painter->depth(), 16);
  // Mid-tones are left out because a channel of 5 or 6 bits cannot give them back exactly, and
  // mismatches() allows no tolerance.
  painter->paint_test_pattern(false);
  for (auto transfer : {x11::Transfer::kSharedMemory, x11::Transfer::kGetImage}) {
    auto shot = x11::grab(Monitor{0, 0, 1024, 768, 1.0}, transfer);
    ASSERT_TRUE(shot.ok()) << shot.error();
    std::string first;
    EXPECT_EQ(mismatches(*shot, *painter, 0, 0, &first), 0u) << first;
  }
}

TEST_F(XScreen, FallsBackToGetImageWithoutSharedMemory) {
  start("640x480x24", {"-extension", "MIT-SHM"});
  painter->paint_test_pattern(true);
  // Naming a transfer gives an error when it is missing, not a fallback. The failure also shows
  // that the server option worked, without which the grab below would prove nothing about falling
  // back.
  auto shared = x11::grab(Monitor{0, 0, 640, 480, 1.0}, x11::Transfer::kSharedMemory);
  ASSERT_FALSE(shared.ok());
  EXPECT_EQ(shared.error(), "the X server does not offer MIT-SHM");
  auto shot = grab_now(Monitor{0, 0, 640, 480, 1.0});
  ASSERT_TRUE(shot.ok()) << shot.error();
  std::string first;
  EXPECT_EQ(mismatches(*shot, *painter, 0, 0, &first), 0u) << first;
}

TEST_F(XScreen, OneMonitorByDefault) {
  start("1280x720x24");
  auto monitors = list_monitors();
  ASSERT_TRUE(monitors.ok()) << monitors.error();
  EXPECT_EQ(*monitors, (std::vector<Monitor>{{0, 0, 1280, 720, 1.0}}));
}

TEST_F(XScreen, FreezesTheMonitorUnderThePointer) {
  start("1920x1080x24");
  painter->paint_test_pattern(true);
  // LEFT takes the screen's output and so replaces the automatic full-size monitor; with false in
  // both calls, that one would still be listed.
  painter->set_monitor("LEFT", 0, 0, 960, 1080, true);
  painter->set_monitor("RIGHT", 960, 0, 960, 1080, false);
  const Monitor left{0, 0, 960, 1080, 1.0};
  const Monitor right{960, 0, 960, 1080, 1.0};

  auto monitors = list_monitors();
  ASSERT_TRUE(monitors.ok()) << monitors.error();
  EXPECT_EQ(*monitors, (std::vector<Monitor>{left, right}));
  EXPECT_EQ(*list_monitors(), *monitors);  // stable order

  painter->warp_pointer(1400, 500);
  auto pointer = pointer_position();
  ASSERT_TRUE(pointer.ok()) << pointer.error();
  EXPECT_EQ(pointer->x, 1400);
  EXPECT_EQ(pointer->y, 500);

  auto frozen = freeze_now();
  ASSERT_TRUE(frozen.ok()) << frozen.error();
  EXPECT_EQ(frozen->monitor, right);
  EXPECT_EQ(frozen->shot.width, 960u);
  EXPECT_EQ(frozen->shot.height, 1080u);
  std::string first;
  // Column 0 of this shot is column 960 of the screen, the start of the fifth band (960 / 240 = 4,
  // yellow).
  EXPECT_EQ(mismatches(frozen->shot, *painter, 960, 0, &first), 0u) << first;

  // The next session freezes the monitor now under the pointer.
  painter->warp_pointer(10, 1000);
  frozen = freeze_now();
  ASSERT_TRUE(frozen.ok()) << frozen.error();
  EXPECT_EQ(frozen->monitor, left);
  EXPECT_EQ(frozen->shot.width, 960u);
  EXPECT_EQ(mismatches(frozen->shot, *painter, 0, 0, &first), 0u) << first;
}

TEST_F(XScreen, KeptConnectionSurvivesAServerRestart) {
  // The number must stay ours while no server is on it, or the restart may find it taken.
  reserved = std::make_unique<DisplayReservation>();
  start("640x480x24", {}, reserved->display());
  painter->paint_test_pattern(true);
  // This grab must come before the restart: without it the later one would be a first connection
  // and would not test recovery.
  ASSERT_TRUE(grab_now(Monitor{0, 0, 640, 480, 1.0}).ok());
  // A new server under the same display name, with another size and picture.
  const std::string name = server->display();
  painter.reset();
  // Stopped by hand, since the assignment below builds the new server before it destroys the old
  // one, and both would want the same name.
  server->stop();
  server = std::make_unique<XvfbServer>("800x600x24", std::vector<std::string>{}, name);
  painter = std::make_unique<XPainter>(name);
  painter->paint_test_pattern(false);
  auto shot = grab_now(Monitor{0, 0, 800, 600, 1.0});
  ASSERT_TRUE(shot.ok()) << shot.error();
  EXPECT_EQ(shot->width, 800u);
  std::string first;
  EXPECT_EQ(mismatches(*shot, *painter, 0, 0, &first), 0u) << first;
}

TEST_F(XScreen, MonitorOffTheScreenCannotBeCaptured) {
  start("640x480x24");
  auto shot = grab_now(Monitor{700, 0, 100, 100, 1.0});
  ASSERT_FALSE(shot.ok());
  EXPECT_EQ(shot.error(), "the monitor lies outside the X screen");
}

TEST(ScreenErrors, NoXServerFailsAtThePointer) {
  EnvGuard session("XDG_SESSION_TYPE", std::nullopt);
  EnvGuard wayland("WAYLAND_DISPLAY", std::nullopt);
  {
    EnvGuard display("DISPLAY", ":32761");
    // The pointer is read before any grab, so its failure is the one reported, with the connection
    // error appended as the cause.
    auto result = freeze_now();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(),
              "cannot read the cursor position: cannot connect to the X display \":32761\": the connection failed");
  }
  {
    EnvGuard display("DISPLAY", std::nullopt);
    auto result = freeze_now();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "cannot read the cursor position: no X display is set (DISPLAY is empty)");
  }
}

// A given session type decides alone. Without one, the portal is taken only when a Wayland display
// is set and the third argument is false; otherwise X11 wins.
TEST(ScreenBackend, WaylandSessionsUseThePortal) {
  EXPECT_EQ(choose_backend("x11", "", true), Backend::kX11);
  EXPECT_EQ(choose_backend("", "", false), Backend::kX11);  // fails later with the X error
  EXPECT_EQ(choose_backend("wayland", "wayland-0", true), Backend::kPortal);
  EXPECT_EQ(choose_backend("wayland", "", true), Backend::kPortal);
  EXPECT_EQ(choose_backend("", "wayland-0", false), Backend::kPortal);
  EXPECT_EQ(choose_backend("", "wayland-0", true), Backend::kX11);
  EXPECT_EQ(choose_backend("x11", "wayland-0", true), Backend::kX11);
}

TEST(ScreenBackend, OnlyDesktopsThatAskGetTheNotice) {
  EXPECT_TRUE(desktop_may_ask(Backend::kPortal, "GNOME"));
  EXPECT_TRUE(desktop_may_ask(Backend::kPortal, "ubuntu:GNOME"));
  EXPECT_TRUE(desktop_may_ask(Backend::kPortal, "GNOME:GNOME-Classic"));
  EXPECT_FALSE(desktop_may_ask(Backend::kPortal, "KDE"));
  // Names are compared as whole entries between colons; a plain search for the text GNOME would
  // accept this one.
  EXPECT_FALSE(desktop_may_ask(Backend::kPortal, "GNOME-Flashback"));
  EXPECT_FALSE(desktop_may_ask(Backend::kPortal, ""));
  EXPECT_FALSE(desktop_may_ask(Backend::kX11, "GNOME"));  // X11 reads the screen without asking
}

TEST(PortalImage, CutsTheMonitorOutOfTheDesktopImage) {
  using ImageArea = PixelRect;
  using portal::monitor_area_in_desktop_image;
  const Monitor a{0, 0, 1440, 900, 2.0};
  const Monitor b{1440, 0, 1440, 900, 2.0};
  // Device-pixel image at twice the logical size.
  EXPECT_EQ(monitor_area_in_desktop_image({a, b}, b, 5760, 1800), (ImageArea{2880, 0, 2880, 1800}));
  // The factor comes from the image size over the desktop size, not from the monitor's own 2.0:
  // the desktop is 2880 wide, so 5760 gives 2 and 2880 here gives 1.
  EXPECT_EQ(monitor_area_in_desktop_image({a, b}, a, 2880, 900), (ImageArea{0, 0, 1440, 900}));
  // A layout that starts left of zero and a shorter second monitor.
  const Monitor c{-1280, 100, 1280, 1024, 1.0};
  const Monitor d{0, 0, 1920, 1080, 1.0};
  // Positions count from the corner of the box around all monitors, here -1280,0 to 1920,1124: c
  // starts at -1280 + 1280 = 0 and d at 0 + 1280 = 1280.
  EXPECT_EQ(monitor_area_in_desktop_image({d, c}, c, 3200, 1124), (ImageArea{0, 100, 1280, 1024}));
  EXPECT_EQ(monitor_area_in_desktop_image({d, c}, d, 3200, 1124), (ImageArea{1280, 0, 1920, 1080}));
  // Not part of the desktop the image shows.
  EXPECT_EQ(monitor_area_in_desktop_image({d}, Monitor{5000, 0, 100, 100, 1.0}, 1920, 1080), std::nullopt);
  EXPECT_EQ(monitor_area_in_desktop_image({}, d, 1920, 1080), std::nullopt);
}

}  // namespace
}  // namespace lumiscribe::screen
