// Screen capture figures on a private 1920x1080 Xvfb: grabbing, PNG encoding, the work file
// of a selection, and recognising a selection against the bare tesseract command.

#include <benchmark/benchmark.h>
#include <png.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "app/capture_session.hpp"
#include "capture/png.hpp"
#include "capture/selection.hpp"
#include "shell/screen/screen.hpp"
#include "shell/screen/x11.hpp"
#include "system/paths.hpp"
#include "system/process.hpp"
#include "text_image.hpp"
#include "xvfb_server.hpp"

namespace {

using lumiscribe::Monitor;
using lumiscribe::Shot;
namespace capture = lumiscribe::capture;
namespace screen = lumiscribe::screen;

// The size is repeated as literals in paint_desktop, in the map_selection calls and in the screen
// string main gives the server, so changing it here means changing it there too.
const Monitor kScreen{0, 0, 1920, 1080, 1.0};
// The selection recognised below: a text block of about 800x300 pixels.
const capture::SelectionRect kSelection{60, 60, 800, 300};

// Grabs the screen once, on the first call, and hands every later caller the same shot. The first
// call must come after main has set DISPLAY and painted the desktop, since the picture is kept for
// the rest of the run. A failed grab ends the program, because the encoding and recognition
// figures all need these pixels.
Shot& full_shot() {
  static Shot shot = [] {
    auto grabbed = screen::x11::grab(kScreen);
    if (!grabbed) {
      std::fprintf(stderr, "grab failed: %s\n", grabbed.error().c_str());
      std::exit(1);
    }
    return std::move(grabbed).value();
  }();
  return shot;
}

// Renders a text-heavy desktop and puts it on the root window.
void paint_desktop(const std::string& display) {
  lumiscribe::testing::TextCanvas canvas(1920, 1080, 22);
  const char* text[] = {"Quarterly results were published on the fourth of March.",
                        "Revenue grew by twelve percent against the previous year,",
                        "driven by the services business and two new regions.",
                        "Operating costs stayed flat while headcount rose slightly.",
                        "The board proposes a dividend of 1.20 per share.",
                        "Questions may be sent to the investor relations team."};
  for (int column = 0; column < 2; ++column) {
    for (int block = 0; block < 4; ++block) {
      for (int i = 0; i < 6; ++i) {
        canvas.put({80.0 + column * 940, 100.0 + block * 250 + i * 36, text[(i + block) % 6]});
      }
    }
  }
  auto image = canvas.rgba();
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  // The screen data lives in memory owned by the connection, so root is valid only until
  // xcb_disconnect.
  xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, root->root, 0, nullptr);
  // Depth 24 at 32 bits per pixel, little endian: B G R X.
  const std::uint32_t rows_per_put = 64;
  // X servers limit the length of a request, so the image goes over in strips: 1920 * 64 * 4 =
  // 491,520 bytes each instead of 8,294,400 at once.
  std::vector<std::uint8_t> strip(std::size_t{image.width} * rows_per_put * 4);
  for (std::uint32_t y = 0; y < image.height; y += rows_per_put) {
    // The last strip may be shorter: 1080 rows make 16 strips of 64, then one of 56 rows at y =
    // 1024.
    const std::uint32_t rows = std::min(rows_per_put, image.height - y);
    for (std::size_t i = 0; i < std::size_t{image.width} * rows; ++i) {
      // One index runs over the whole strip rather than per row. That works because neither side
      // pads its rows: at 4 bytes per pixel each row already ends on a 32-bit boundary.
      const std::uint8_t* from = &image.rgba[(std::size_t{y} * image.width) * 4 + i * 4];
      strip[i * 4 + 0] = from[2];
      strip[i * 4 + 1] = from[1];
      strip[i * 4 + 2] = from[0];
      strip[i * 4 + 3] = 0;
    }
    // The depth of 24 has to equal the root window's, which main sets with the server's screen
    // string; the X server rejects a pixmap-format image of another depth.
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root->root, gc, image.width, rows, 0, y, 0, 24, image.width * rows * 4,
                  strip.data());
  }
  // The server handles a connection's requests in order, so waiting for this reply proves that all
  // strips have been drawn before the connection closes and the first grab reads the screen.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
}

// Releases nothing between iterations, unlike the cold variant below, so what an earlier grab kept
// can be used again.
void BM_GrabSharedMemory(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(screen::x11::grab(kScreen, screen::x11::Transfer::kSharedMemory));
}
BENCHMARK(BM_GrabSharedMemory)->Unit(benchmark::kMillisecond);

// The first capture of a session: no kept connection or segment yet.
void BM_GrabSharedMemoryCold(benchmark::State& state) {
  for (auto _ : state) {
    // Tearing down the kept resources is left out of the timing; setting them up again falls
    // inside it, as part of the grab.
    state.PauseTiming();
    screen::x11::release_cached_resources();
    state.ResumeTiming();
    benchmark::DoNotOptimize(screen::x11::grab(kScreen, screen::x11::Transfer::kSharedMemory));
  }
}
BENCHMARK(BM_GrabSharedMemoryCold)->Unit(benchmark::kMillisecond);

// The same grab with the pixels sent through the X connection instead of a shared segment, as the
// baseline for the two figures above.
void BM_GrabGetImage(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(screen::x11::grab(kScreen, screen::x11::Transfer::kGetImage));
}
BENCHMARK(BM_GrabGetImage)->Unit(benchmark::kMillisecond);

// The screen part of a capture session: pointer, monitors, choice, grab, store.
void BM_FreezeMonitorUnderPointer(benchmark::State& state) {
  // Declared outside the loop because the callback holds it by reference and each iteration stores
  // its shot in the same object.
  capture::CaptureState held;
  for (auto _ : state) {
    // On X11 the freeze answers before it returns.
    lumiscribe::app::freeze_monitor_under_pointer([&held](lumiscribe::Result<lumiscribe::app::FrozenScreen> frozen) {
      if (frozen) held.store(std::move(frozen->shot));
    });
    benchmark::DoNotOptimize(held.holds_shot());
  }
}
BENCHMARK(BM_FreezeMonitorUnderPointer)->Unit(benchmark::kMillisecond);

void BM_EncodePngFast(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto png = capture::encode_png(full_shot());
    bytes = png->size();
  }
  // The size of the last encoding, reported beside the time so that speed can be weighed against
  // compression in the two PNG benchmarks.
  state.counters["KiB"] = static_cast<double>(bytes) / 1024;
}
BENCHMARK(BM_EncodePngFast)->Unit(benchmark::kMillisecond);

// libpng's defaults (zlib level 6, adaptive filters), for comparison.
void BM_EncodePngDefault(benchmark::State& state) {
  std::size_t bytes = 0;
  // Fetched before the loop, so a first grab is not counted as encoding time.
  const Shot& shot = full_shot();
  for (auto _ : state) {
    png_image image;
    // libpng's simplified API requires a zeroed structure with the version filled in before any
    // call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = shot.width;
    image.height = shot.height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // Called without a buffer, the encoder only reports the exact number of bytes it needs, which
    // then sizes the vector. The row stride of 0 stands for tightly packed rows.
    png_image_write_get_memory_size(image, size, 0, shot.rgba.data(), 0, nullptr);
    std::vector<std::uint8_t> out(size);
    // Here size goes in as the capacity of the buffer and comes back as the number of bytes
    // written.
    png_image_write_to_memory(&image, out.data(), &size, 0, shot.rgba.data(), 0, nullptr);
    bytes = size;
  }
  state.counters["KiB"] = static_cast<double>(bytes) / 1024;
}
BENCHMARK(BM_EncodePngDefault)->Unit(benchmark::kMillisecond);

void BM_CropAndWriteWorkFile(benchmark::State& state) {
  // The area is the same for every iteration, so it is worked out once and only the crop and the
  // file write are timed.
  auto area = capture::map_selection(kSelection, 1920, 1920, 1080);
  auto folder = lumiscribe::system::cache_dir() / "captures";
  std::filesystem::create_directories(folder);
  // Each iteration writes to this one path, which leaves a single file to remove afterwards.
  auto file = folder / "bench-region.png";
  for (auto _ : state) {
    Shot region = capture::crop(full_shot(), *area);
    benchmark::DoNotOptimize(capture::write_png_file(region, file));
  }
  std::filesystem::remove(file);
}
BENCHMARK(BM_CropAndWriteWorkFile)->Unit(benchmark::kMillisecond);

// Mean seconds per iteration, set by the two recognition benchmarks and read by main once all have
// run. Zero means the benchmark did not run, for instance because a filter left it out.
double selection_seconds = 0;
double bare_seconds = 0;

void BM_CaptureSelectionRecognition(benchmark::State& state) {
  std::size_t lines = 0;
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // capture_selection takes its shot by move, so every iteration needs a copy of its own;
    // copying about 8 MB of pixels is kept out of the timing.
    std::optional<Shot> taken(full_shot());
    state.ResumeTiming();
    // Timed by hand as well, because main needs the mean for its closing ratio and the benchmark
    // state does not hand back its own measurement.
    auto start = std::chrono::steady_clock::now();
    auto result = capture::capture_selection(std::move(taken), kSelection, 1920);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result)
      state.SkipWithError(result.error().c_str());
    else
      lines = result->lines.size();
  }
  selection_seconds = total / static_cast<double>(state.iterations());
  state.counters["lines"] = static_cast<double>(lines);
}
// Both recognition benchmarks run exactly five iterations, so the two means compared by main rest
// on the same number of runs.
BENCHMARK(BM_CaptureSelectionRecognition)->Unit(benchmark::kMillisecond)->Iterations(5);

// The plain command on the same crop, as a user would run it (Tesseract's own thread count).
void BM_BareTesseract(benchmark::State& state) {
  // Uses the same rectangle as the benchmark above, so both recognise the same part of the screen.
  // The crop is written before the loop and its cost stays out of the figure.
  auto area = capture::map_selection(kSelection, 1920, 1920, 1080);
  auto file = std::filesystem::temp_directory_path() / "lumiscribe-bench-crop.png";
  (void)capture::write_png_file(capture::crop(full_shot(), *area), file);
  double total = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    // Page segmentation mode 6 treats the image as one uniform block of text. The time covers the
    // whole process, from its start to its end.
    auto run = lumiscribe::system::run_process(
        {{"tesseract", file.string(), "stdout", "-l", "eng", "--psm", "6", "tsv"}, {}, std::nullopt, nullptr});
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!run.succeeded()) state.SkipWithError("tesseract failed");
  }
  bare_seconds = total / static_cast<double>(state.iterations());
  std::filesystem::remove(file);
}
BENCHMARK(BM_BareTesseract)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// The order matters: the environment is settled first, then the server starts, DISPLAY points to
// it and the desktop is painted, and only then may a benchmark grab the screen.
int main(int argc, char** argv) {
  // "Bare" means Tesseract's own default thread count.
  ::unsetenv("OMP_THREAD_LIMIT");
  ::unsetenv("XDG_SESSION_TYPE");
  ::unsetenv("WAYLAND_DISPLAY");
  // The process id keeps simultaneous runs apart, and the whole directory is deleted at the end.
  auto cache = std::filesystem::temp_directory_path() / ("lumiscribe-bench-cache-" + std::to_string(::getpid()));
  ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);

  lumiscribe::testing::XvfbServer server("1920x1080x24");
  ::setenv("DISPLAY", server.display().c_str(), 1);
  paint_desktop(server.display());

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Needs both means, which also keeps the division away from zero. With 450 ms against 300 ms the
  // ratio printed is 1.50, so values above 1 mean capture_selection is the slower.
  if (selection_seconds > 0 && bare_seconds > 0) {
    std::printf(
        "\nRecognition of an 800x300 selection: capture_selection %.0f ms, bare tesseract %.0f ms, ratio %.2f\n",
        selection_seconds * 1000, bare_seconds * 1000, selection_seconds / bare_seconds);
  }
  std::filesystem::remove_all(cache);
  return 0;
}
