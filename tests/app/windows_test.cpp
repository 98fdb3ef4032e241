/*
 * Checks window positions, percent encoding and window descriptions through plain function calls
 * with fixed inputs; no window is opened.
 */
#include "app/windows.hpp"

#include <gtest/gtest.h>

namespace lumiscribe::app {
namespace {

struct PanelCase {
  const char* name;
  Rect selection;
  PanelArea area;
  Point expected;
};

TEST(PanelPosition, PlacesBesideTheSelectionAndInsideTheArea) {
  const PanelArea hd{0, 0, 1920, 1080};
  const PanelArea fallback{};  // no overlay: 1440 x 900 at the desktop origin
  // The figures follow from a 420 x 540 panel with a gap and margin of 16. Right: 100 + 300 + 16 =
  // 416. Left, since 1500 + 300 + 16 + 420 + 16 = 2252 exceeds 1920: 1500 - 16 - 420 = 1064.
  // Neither: 1440 - 420 - 16 = 1004. The lowest top is 1080 - 540 - 16 = 524; in an area 400 high
  // it would be -156, and there the top margin of 16 wins.
  const PanelCase cases[] = {
      {"right of the selection", {100, 300, 300, 200}, hd, {416, 300}},
      {"left when the right side is too narrow", {1500, 300, 300, 200}, hd, {1064, 300}},
      {"against the right edge when neither side fits", {300, 300, 1000, 200}, {0, 0, 1440, 900}, {1004, 300}},
      {"top clamped to 16", {100, 5, 300, 200}, hd, {416, 16}},
      {"bottom clamped to the last row that fits", {100, 900, 300, 100}, hd, {416, 524}},
      {"no overlay uses the 1440 x 900 default", {100, 500, 300, 100}, fallback, {416, 344}},
      {"area offset moves the panel onto that monitor", {100, 300, 300, 200}, {1920, 0, 1920, 1080}, {2336, 300}},
      {"an area shorter than the panel keeps 16", {10, 50, 20, 20}, {0, 0, 800, 400}, {46, 16}},
      {"exactly fitting on the right is allowed", {0, 100, 984, 10}, {0, 0, 1436, 900}, {1000, 100}},
  };
  for (const auto& c : cases) {
    Point p = panel_position(c.selection, c.area);
    EXPECT_DOUBLE_EQ(p.x, c.expected.x) << c.name;
    EXPECT_DOUBLE_EQ(p.y, c.expected.y) << c.name;
  }
}

// x is the monitor's right edge less the window width and a margin of 24; y is its top plus 48, so
// a top of 100 gives 148. Without a monitor the position is a fixed 100, 80.
TEST(FloatingPosition, TopRightOfThePrimaryMonitor) {
  shell::MonitorGeometry primary{1, 0, 0, 1920, 1080};
  Point collect = floating_position(primary, kCollectWidth);
  EXPECT_DOUBLE_EQ(collect.x, 1920 - 360 - 24);
  EXPECT_DOUBLE_EQ(collect.y, 48);
  shell::MonitorGeometry second{1, 1920, 100, 1280, 1024};
  Point docs = floating_position(second, kDocumentsWidth);
  EXPECT_DOUBLE_EQ(docs.x, 1920 + 1280 - 440 - 24);
  EXPECT_DOUBLE_EQ(docs.y, 148);
  Point none = floating_position(std::nullopt, kCollectWidth);
  EXPECT_DOUBLE_EQ(none.x, 100);
  EXPECT_DOUBLE_EQ(none.y, 80);
}

// Encoding goes byte by byte: the two UTF-8 bytes of one letter become two escapes, and a byte
// that is not valid UTF-8 is escaped like the others.
TEST(PercentEncode, KeepsUnreservedAndEncodesEveryOtherByte) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"Screen capture failed: x y", "Screen%20capture%20failed%3A%20x%20y"},
      {"\xC3\xA9", "%C3%A9"},
      {"a/b?c=d&e#f%", "a%2Fb%3Fc%3Dd%26e%23f%25"},
      {"\x01\x7F\xFF", "%01%7F%FF"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_encode(in), out) << in;
}

TEST(WindowSpecs, MainAndEngineCarryTheirRoutesAndProperties) {
  auto engine = engine_window_spec();
  EXPECT_EQ(engine.label, "engine");
  EXPECT_EQ(engine.route, "/engine");
  EXPECT_EQ(engine.title, "Lumiscribe engine");
  EXPECT_FALSE(engine.visible);

  // Encoding this route again would turn its %20 into %2520.
  auto main = main_window_spec("timeline?error=x%20y");
  EXPECT_EQ(main.route, "/main/timeline?error=x%20y");  // the route is passed on unencoded
  EXPECT_EQ(main.title, "Lumiscribe");
  EXPECT_EQ(*main.width, 1000);
  EXPECT_EQ(*main.height, 680);
  EXPECT_EQ(*main.min_width, 760);
  EXPECT_EQ(*main.min_height, 520);
  EXPECT_TRUE(main.centered);
  EXPECT_TRUE(main.close_hides);
}

}  // namespace
}  // namespace lumiscribe::app
