/*
 * Runs whole selections over drawn text: capture_selection cuts the area out of a shot, has
 * Tesseract read it through a file in the captures folder, and returns the lines with the size of
 * the cut. The fixture moves the cache into a temporary directory, where leftover files can be
 * counted, and tests swap the program through an environment variable. On success and on failure
 * alike the shot must be used up and no work file may stay. A last test checks crop byte by byte.
 * A working tesseract has to be on the PATH.
 */
#include "capture/selection.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <set>

#include "env_guard.hpp"
#include "system/paths.hpp"
#include "temp_dir.hpp"
#include "text_image.hpp"

namespace lumiscribe::capture {
namespace {

using lumiscribe::testing::EnvGuard;
using lumiscribe::testing::TempDir;
using lumiscribe::testing::TextCanvas;

Shot to_shot(lumiscribe::testing::RgbaImage image) { return Shot{image.width, image.height, std::move(image.rgba)}; }

// A 1600 x 900 "screen" with a sentence in its middle and a distracting word far away.
Shot screen_with_text() {
  TextCanvas canvas(1600, 900, 36);
  canvas.put({420, 400, "Invoice number 4711"}).put({420, 470, "Due within thirty days"});
  canvas.put({40, 860, "elsewhere"});
  return to_shot(canvas.rgba());
}

class CaptureSelection : public ::testing::Test {
 protected:
  // Must come first: `cache` calls dir.path() while it is being built, and members are destroyed
  // in reverse order, so the directory outlives both guards.
  TempDir dir;
  EnvGuard cache{"XDG_CACHE_HOME", (dir.path() / "cache").string()};
  EnvGuard program{ocr::kTesseractVariable, std::nullopt};

  std::filesystem::path captures_folder() const { return system::cache_dir() / "captures"; }
  std::size_t files_left() const {
    std::error_code ec;
    std::size_t n = 0;
    // The error_code form does not throw. If the folder was never created, `ec` is set and the
    // count stays 0, which reads as no files left.
    for (auto it = std::filesystem::directory_iterator(captures_folder(), ec); !ec && it != decltype(it)(); ++it) ++n;
    return n;
  }
};

TEST_F(CaptureSelection, RecognisesTheSelectedAreaAtFullResolution) {
  CaptureState state;
  state.store(screen_with_text());
  // The page is 800 CSS pixels wide: half the screenshot's width, so every value doubles.
  auto result = capture_selection(state, SelectionRect{200, 170, 300, 75}, 800);
  ASSERT_TRUE(result.ok()) << result.error();
  // The cut runs from (400, 340) to (1000, 490): both sentences lie in it, the word at y = 860
  // does not.
  EXPECT_EQ(result->width, 600u);
  EXPECT_EQ(result->height, 150u);
  ASSERT_EQ(result->lines.size(), 2u);
  EXPECT_EQ(result->lines[0].text, "Invoice number 4711");
  EXPECT_EQ(result->lines[1].text, "Due within thirty days");
  // Boxes are relative to the cut-out area: the text starts 20 px into its 600 px.
  EXPECT_NEAR(result->lines[0].box.x, 20.0 / 600, 0.02);
  EXPECT_FALSE(state.holds_shot());
  EXPECT_TRUE(std::filesystem::is_directory(captures_folder()));
  EXPECT_EQ(files_left(), 0u);

  // ordered_json keeps the order in which keys were written, while the default json type sorts
  // them.
  nlohmann::ordered_json json = *result;
  EXPECT_EQ(json.begin().key(), "lines");
  EXPECT_EQ(json["width"], 600);
  EXPECT_EQ(json["lines"][0]["text"], "Invoice number 4711");

  auto again = capture_selection(state, SelectionRect{200, 170, 300, 75}, 800);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "No screenshot is held");
}

TEST_F(CaptureSelection, EveryFailureConsumesTheShotAndLeavesNoFile) {
  CaptureState state;
  state.store(screen_with_text());
  // 1.5 * 2 = 3 pixels is one short of the minimum, and even this early refusal uses up the shot.
  auto small = capture_selection(state, SelectionRect{10, 10, 1.5, 50}, 800);
  ASSERT_FALSE(small.ok());
  EXPECT_EQ(small.error(), "The selection is too small");
  EXPECT_FALSE(state.holds_shot());

  {
    // Names a program that does not exist, for this block only. The shot is stored anew because
    // the failure before consumed the last one.
    EnvGuard missing(ocr::kTesseractVariable, (dir.path() / "absent-tesseract").string());
    state.store(screen_with_text());
    auto failed = capture_selection(state, SelectionRect{200, 170, 300, 75}, 800);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(),
              "Tesseract is not installed or could not start (No such file or directory). Install the tesseract-ocr "
              "package.");
    EXPECT_FALSE(state.holds_shot());
    EXPECT_EQ(files_left(), 0u);
  }
  {
    auto blocker = dir.path() / "blocker";
    std::ofstream(blocker) << "x";
    // A regular file stands where the cache folder should be, so no captures folder can be made
    // below it and the system's own error comes back.
    EnvGuard cache_in_file("XDG_CACHE_HOME", blocker.string());
    state.store(screen_with_text());
    auto failed = capture_selection(state, SelectionRect{200, 170, 300, 75}, 800);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "Not a directory");
    EXPECT_FALSE(state.holds_shot());
  }
}

TEST_F(CaptureSelection, OverlappingSelectionsUseTheirOwnWorkFiles) {
  auto log = dir.path() / "calls.log";
  auto wrapper = dir.path() / "tesseract-wrapper.sh";
  // The script logs its first argument if that is an existing file, here the work image, and then
  // replaces itself with the real tesseract, passing on all its arguments.
  std::ofstream(wrapper) << "#!/bin/sh\n[ -f \"$1\" ] && echo \"$1\" >> '" << log.string()
                         << "'\nexec tesseract \"$@\"\n";
  ::chmod(wrapper.c_str(), 0755);
  EnvGuard program_override(ocr::kTesseractVariable, wrapper.string());

  // Each selection runs on its own worker over its own taken shot, as after two sessions.
  auto run = [] {
    // Hands over the shot itself instead of a CaptureState. The view is as wide as the shot, so
    // the scale is 1.
    return capture_selection(std::optional<Shot>(screen_with_text()), SelectionRect{400, 340, 600, 150}, 1600);
  };
  // Without launch::async the library may defer the work until get(), and the two selections would
  // run one after the other.
  auto a = std::async(std::launch::async, run);
  auto b = std::async(std::launch::async, run);
  auto ra = a.get();
  auto rb = b.get();
  ASSERT_TRUE(ra.ok()) << ra.error();
  ASSERT_TRUE(rb.ok()) << rb.error();
  EXPECT_EQ(ra->lines.size(), 2u);
  EXPECT_EQ(rb->lines.size(), 2u);

  std::ifstream in(log);
  // Two runs sharing one path would leave a single entry and fail the size check. The prefix with
  // the process id is the same for both, so the rest of the name must tell them apart.
  std::set<std::string> seen;
  for (std::string line; std::getline(in, line);) {
    seen.insert(line);
    auto name = std::filesystem::path(line).filename().string();
    EXPECT_EQ(name.rfind("region-" + std::to_string(::getpid()) + "-", 0), 0u) << name;
    EXPECT_EQ(std::filesystem::path(line).parent_path(), captures_folder());
  }
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(files_left(), 0u);
}

TEST(Crop, CopiesExactlyTheArea) {
  Shot shot{5, 4, {}};
  // Each byte holds its own offset, 0 to 79, so a wrong row, column or channel shows as a
  // different value.
  for (std::uint32_t i = 0; i < 5 * 4 * 4; ++i) shot.rgba.push_back(static_cast<std::uint8_t>(i));
  Shot part = crop(shot, PixelRect{1, 2, 3, 2});
  EXPECT_EQ(part.width, 3u);
  EXPECT_EQ(part.height, 2u);
  std::vector<std::uint8_t> expected;
  for (std::uint32_t y = 2; y < 4; ++y) {
    for (std::uint32_t x = 1; x < 4; ++x) {
      // Computed from coordinates, independently of crop: the first pixel, x = 1 and y = 2, starts
      // at (2 * 5 + 1) * 4 = 44.
      for (std::uint32_t c = 0; c < 4; ++c) expected.push_back(static_cast<std::uint8_t>((y * 5 + x) * 4 + c));
    }
  }
  EXPECT_EQ(part.rgba, expected);
}

}  // namespace
}  // namespace lumiscribe::capture
