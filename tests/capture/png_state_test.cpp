/*
 * Encodes shots as PNG and decodes them again with libpng, then exercises CaptureState, which
 * holds at most one shot. get_screenshot encodes the held shot and leaves it in place, while take
 * hands it out and empties the state, so of several racing takers only one may succeed. The
 * pictures are random bytes from fixed seeds, which makes each run see the same pixels.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <random>
#include <thread>

#include "capture/png.hpp"
#include "capture/shot.hpp"
#include "ocr/png_header.hpp"
#include "temp_dir.hpp"

namespace lumiscribe::capture {
namespace {

Shot random_shot(std::uint32_t width, std::uint32_t height, unsigned seed) {
  std::mt19937 random(seed);
  Shot shot{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  for (auto& byte : shot.rgba) byte = static_cast<std::uint8_t>(random());
  return shot;
}

Shot decode(const std::vector<std::uint8_t>& png) {
  png_image image;
  // libpng's simplified read functions expect a zeroed structure with the version filled in before
  // the first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  EXPECT_NE(png_image_begin_read_from_memory(&image, png.data(), png.size()), 0) << image.message;
  // Must stand between the two read calls: the first fills in the size and the file's own format,
  // the second converts to the format set here. PNG_IMAGE_SIZE depends on it too, so the buffer is
  // sized afterwards.
  image.format = PNG_FORMAT_RGBA;
  Shot shot{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  EXPECT_NE(png_image_finish_read(&image, nullptr, shot.rgba.data(), 0, nullptr), 0) << image.message;
  return shot;
}

TEST(Png, RoundTripKeepsEveryByteAndTheHeaderTellsTheSize) {
  // Random bytes include every alpha value, so a premultiplying or alpha-dropping encoder fails.
  for (auto [w, h] : {std::pair{1u, 1u}, {7u, 3u}, {333u, 211u}}) {
    auto shot = random_shot(w, h, w * 31 + h);
    auto png = encode_png(shot);
    ASSERT_TRUE(png.ok()) << png.error();
    auto size = ocr::parse_png_header(*png);
    ASSERT_TRUE(size.ok()) << size.error();
    EXPECT_EQ(size->width, w);
    EXPECT_EQ(size->height, h);
    auto back = decode(*png);
    EXPECT_EQ(back.width, w);
    EXPECT_EQ(back.height, h);
    EXPECT_TRUE(back.rgba == shot.rgba);
    // 8-bit RGBA (colour type 6), not interlaced.
    EXPECT_EQ((*png)[24], 8);
    // Offsets into the file: 8 signature bytes, 4 of chunk length and 4 of chunk type put the IHDR
    // data at 16. Width and height fill 16 to 23, then come bit depth at 24, colour type at 25 and
    // interlacing at 28.
    EXPECT_EQ((*png)[25], 6);
    EXPECT_EQ((*png)[28], 0);
  }
}

TEST(Png, EncoderErrorsAreReported) {
  auto empty = encode_png(Shot{0, 10, {}});
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "Invalid IHDR data");  // libpng's own words

  // 10 * 10 * 4 makes 400 bytes, so one is missing; encoding anyway would read past the end of the
  // buffer.
  auto short_buffer = encode_png(Shot{10, 10, std::vector<std::uint8_t>(399)});
  ASSERT_FALSE(short_buffer.ok());
  EXPECT_EQ(short_buffer.error(), "the pixel buffer holds 399 bytes, too few for 10x10");
}

TEST(Png, WritingAFileReportsTheFileSystemError) {
  lumiscribe::testing::TempDir dir;
  auto shot = random_shot(8, 8, 1);
  ASSERT_TRUE(write_png_file(shot, dir.path() / "ok.png").ok());
  EXPECT_EQ(ocr::read_png_size(dir.path() / "ok.png")->width, 8u);

  auto into_folder = write_png_file(shot, dir.path());
  ASSERT_FALSE(into_folder.ok());
  EXPECT_EQ(into_folder.error(), "Is a directory");
  auto missing_parent = write_png_file(shot, dir.path() / "none" / "x.png");
  ASSERT_FALSE(missing_parent.ok());
  EXPECT_EQ(missing_parent.error(), "No such file or directory");
}

TEST(CaptureState, GetScreenshotNeedsAShotAndKeepsIt) {
  CaptureState state;
  auto none = get_screenshot(state);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "No screenshot is held");

  auto shot = random_shot(64, 48, 7);
  // Copied first, because the move below takes the pixels out of `shot`.
  const auto pixels = shot.rgba;
  state.store(std::move(shot));
  auto first = get_screenshot(state);
  auto second = get_screenshot(state);
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(second.ok());
  // Equal results from two calls show that the first neither used up nor changed the shot.
  EXPECT_TRUE(*first == *second);
  EXPECT_TRUE(decode(*first).rgba == pixels);
  EXPECT_TRUE(state.holds_shot());
}

TEST(CaptureState, EncoderFailureKeepsTheShot) {
  CaptureState state;
  // A 0 x 0 shot still counts as held, since holds_shot tells presence and not size.
  state.store(Shot{0, 0, {}});
  auto png = get_screenshot(state);
  ASSERT_FALSE(png.ok());
  EXPECT_EQ(png.error(), "cannot encode the screenshot: Invalid IHDR data");
  EXPECT_TRUE(state.holds_shot());
}

TEST(CaptureState, StoreReplacesAndTakeEmpties) {
  CaptureState state;
  state.store(random_shot(2, 2, 1));
  // There is one slot and no queue: this replaces the 2 x 2 shot, and a second take finds nothing.
  state.store(random_shot(3, 5, 2));
  auto taken = state.take();
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->width, 3u);
  EXPECT_EQ(taken->height, 5u);
  EXPECT_FALSE(state.holds_shot());
  EXPECT_FALSE(state.take().has_value());
  state.store(random_shot(2, 2, 3));
  state.clear();
  EXPECT_FALSE(state.holds_shot());
}

TEST(CaptureState, ConcurrentTakersGetTheShotOnce) {
  // Selections racing for one shot: exactly one of them wins it.
  for (int round = 0; round < 50; ++round) {
    CaptureState state;
    state.store(random_shot(4, 4, round));
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        // After its own take a thread finds the state empty, whether it won or not; the
        // get_screenshot call adds a read that runs against the other threads' takes.
        if (state.take()) ++winners;
        (void)get_screenshot(state);
      });
    }
    // The threads use `state` and `winners` by reference, so they must end before the count is
    // read and the round's locals go.
    for (auto& t : threads) t.join();
    EXPECT_EQ(winners.load(), 1);
  }
}

}  // namespace
}  // namespace lumiscribe::capture
