/*
 * Tables of inputs and expected results for map_selection, which turns a rectangle on the page
 * into whole screenshot pixels, and choose_monitor, which finds the monitor under the pointer.
 * TEST_P runs once for each row, under the row's name. Many rows sit at the limits, such as edges,
 * halves, NaN and huge values, where a plain cast from double to an integer would be undefined. A
 * last test covers overlay_route.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "capture/monitor.hpp"
#include "capture/selection.hpp"

namespace lumiscribe::capture {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct MapCase {
  // Also becomes part of the test's name, so it must be unique in its table and may hold only
  // letters, digits and underscores.
  const char* name;
  SelectionRect rect;
  // shot_width / view_width is the scale for both axes, 2880 / 1440 = 2 in WorkedExample.
  double view_width;
  std::uint32_t shot_width;
  std::uint32_t shot_height;
  std::optional<PixelRect> expected;  // nullopt: "The selection is too small"
};

// GoogleTest finds this by overload and prints the name in failure messages; without it a failing
// row would show as raw bytes.
void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }

class SelectionMapping : public ::testing::TestWithParam<MapCase> {};

TEST_P(SelectionMapping, MapsToScreenshotPixels) {
  const auto& c = GetParam();
  auto area = map_selection(c.rect, c.view_width, c.shot_width, c.shot_height);
  if (!c.expected) {
    ASSERT_FALSE(area.ok());
    EXPECT_EQ(area.error(), "The selection is too small");
    return;
  }
  ASSERT_TRUE(area.ok()) << area.error();
  EXPECT_EQ(area->left, c.expected->left);
  EXPECT_EQ(area->top, c.expected->top);
  EXPECT_EQ(area->width, c.expected->width);
  EXPECT_EQ(area->height, c.expected->height);
  // Added in 64 bits, so that a sum past the 32-bit range cannot wrap round and pass.
  EXPECT_LE(std::uint64_t{area->left} + area->width, c.shot_width);
  EXPECT_LE(std::uint64_t{area->top} + area->height, c.shot_height);
}

// Values are scaled, rounded and saturated, then cut to the shot: 300.25 * 2 = 600.5 gives 601. A
// negative x becomes 0 before the cut, so -20 with width 50 stays 50 wide, not 30. NaN counts as
// 0. The minimum of 4 pixels applies after the cut: from 96 there are 4 left, from 97 only 3. A
// view width of 0 makes the scale infinite: 0 times infinity is NaN and so 0, while the infinite
// size is cut to the whole shot.
INSTANTIATE_TEST_SUITE_P(
    Table, SelectionMapping,
    ::testing::Values(
        MapCase{"WorkedExample", {100.2, 50, 300.25, 40}, 1440, 2880, 1800, PixelRect{200, 100, 601, 80}},
        MapCase{"ThreeWideIsTooSmall", {10, 10, 3, 20}, 100, 100, 100, std::nullopt},
        MapCase{"FourWideIsAccepted", {10, 10, 4, 20}, 100, 100, 100, PixelRect{10, 10, 4, 20}},
        MapCase{"ThreeHighIsTooSmall", {10, 10, 20, 3}, 100, 100, 100, std::nullopt},
        MapCase{"CutAtRightAndBottom", {90, 70, 50, 50}, 100, 100, 80, PixelRect{90, 70, 10, 10}},
        MapCase{"NegativeXStartsAtLeftKeepingItsWidth", {-20, 10, 50, 20}, 100, 100, 100, PixelRect{0, 10, 50, 20}},
        MapCase{"NegativeXThenCutAtRight", {-20, 10, 150, 20}, 100, 100, 100, PixelRect{0, 10, 100, 20}},
        MapCase{"StartsBeyondRightEdge", {150, 10, 50, 20}, 100, 100, 100, std::nullopt},
        MapCase{"StartsBeyondBottomEdge", {10, 120, 50, 20}, 100, 100, 100, std::nullopt},
        MapCase{"FourPixelsLeftAtTheEdge", {96, 0, 10, 10}, 100, 100, 100, PixelRect{96, 0, 4, 10}},
        MapCase{"ThreePixelsLeftAtTheEdge", {97, 0, 10, 10}, 100, 100, 100, std::nullopt},
        MapCase{"HalvesRoundAwayFromZero", {2.5, 1.5, 3.5, 4.5}, 100, 100, 100, PixelRect{3, 2, 4, 5}},
        MapCase{"NegativeHalfSaturatesToZero", {-0.5, -0.49, 10, 10}, 100, 100, 100, PixelRect{0, 0, 10, 10}},
        MapCase{"ScaleBelowOne", {101, 51, 201, 99}, 1920, 960, 540, PixelRect{51, 26, 101, 50}},
        MapCase{"NaNPositionBecomesZero", {kNaN, kNaN, 10, 10}, 100, 100, 100, PixelRect{0, 0, 10, 10}},
        MapCase{"NaNSizeIsTooSmall", {0, 0, kNaN, 10}, 100, 100, 100, std::nullopt},
        MapCase{"HugeSizeSaturatesThenCuts", {10, 10, 1e20, kInf}, 100, 100, 100, PixelRect{10, 10, 90, 90}},
        MapCase{"HugePositionIsTooSmall", {1e20, 0, 10, 10}, 100, 100, 100, std::nullopt},
        MapCase{"ZeroViewWidthTakesTheWholeShot", {0, 0, 10, 10}, 0, 100, 80, PixelRect{0, 0, 100, 80}},
        MapCase{"NegativeViewWidthIsTooSmall", {10, 10, 10, 10}, -100, 100, 100, std::nullopt},
        MapCase{"NaNViewWidthIsTooSmall", {10, 10, 10, 10}, kNaN, 100, 100, std::nullopt}),
    [](const ::testing::TestParamInfo<MapCase>& info) { return std::string(info.param.name); });

struct MonitorCase {
  const char* name;
  std::vector<Monitor> monitors;
  double px;
  double py;
  std::size_t expected;
};

void PrintTo(const MonitorCase& c, std::ostream* os) { *os << c.name; }

class MonitorChoice : public ::testing::TestWithParam<MonitorCase> {};

TEST_P(MonitorChoice, PicksTheMonitorUnderThePointer) {
  const auto& c = GetParam();
  // The result is an index into the list, and it is 0 when no monitor matches.
  EXPECT_EQ(choose_monitor(c.monitors, c.px, c.py), c.expected);
}

const Monitor kLeft{0, 0, 1920, 1080, 1.0};
const Monitor kRight{1920, 0, 1920, 1080, 1.0};

// Left and top edges belong to a monitor, right and bottom edges do not: 1919.5 is on kLeft, 1920
// on kRight. The size is also tried multiplied by the scale, with the corner left as it is: 1280
// at scale 2 reaches 2560, so x = 1500 matches the first monitor although the second covers it
// unscaled. The earlier entry wins. NaN fails every comparison and so ends at index 0.
INSTANTIATE_TEST_SUITE_P(
    Table, MonitorChoice,
    ::testing::Values(
        MonitorCase{"Single", {kLeft}, 100, 100, 0}, MonitorCase{"RightOfTwo", {kLeft, kRight}, 2000, 500, 1},
        MonitorCase{"LeftOfTwo", {kLeft, kRight}, 1919.5, 1079.5, 0},
        MonitorCase{"RightEdgeBelongsToTheNext", {kLeft, kRight}, 1920, 0, 1},
        MonitorCase{"BetweenMonitorsOfDifferentHeights", {kLeft, {1920, 0, 1280, 720, 1.0}}, 2000, 900, 0},
        MonitorCase{"OutsideEverythingTakesTheFirst", {kRight, kLeft}, -50, -50, 0},
        MonitorCase{"NegativeCoordinates", {kLeft, {-1280, -200, 1280, 1024, 1.0}}, -5, -100, 1},
        MonitorCase{"EarlierScaledMatchWinsOverLaterPlainMatch",
                    {{0, 0, 1280, 720, 2.0}, {1280, 0, 1280, 720, 1.0}},
                    1500,
                    100,
                    0},
        MonitorCase{"ScaledMatchOnALaterMonitor", {{0, 0, 100, 100, 1.0}, {200, 0, 100, 100, 3.0}}, 350, 50, 1},
        MonitorCase{"NaNPointerTakesTheFirst", {kLeft, kRight}, kNaN, 10, 0}),
    [](const ::testing::TestParamInfo<MonitorCase>& info) { return std::string(info.param.name); });

// The mode is appended without encoding, so an ampersand in it reaches the route as a plain
// separator.
TEST(OverlayRoute, PassesTheModeThroughUnchanged) {
  EXPECT_EQ(overlay_route("single"), "/overlay?mode=single");
  EXPECT_EQ(overlay_route("collect"), "/overlay?mode=collect");
  EXPECT_EQ(overlay_route("a b&c=d"), "/overlay?mode=a b&c=d");
  EXPECT_EQ(overlay_route(""), "/overlay?mode=");
}

}  // namespace
}  // namespace lumiscribe::capture
