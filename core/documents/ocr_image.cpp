#include "documents/ocr_image.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "ocr/png_header.hpp"
#include "system/paths.hpp"

namespace lumiscribe::documents {

std::atomic<std::size_t> IMAGE_COUNTER{0};  // NOLINT(readability-identifier-naming)

namespace {

Status write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return make_error(std::strerror(errno));
  std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file);
  int write_error = written == bytes.size() ? 0 : errno;
  if (std::fclose(file) != 0 && write_error == 0) write_error = errno;
  if (write_error != 0) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);  // a partial file is of no use to anyone
    return make_error(std::strerror(write_error));
  }
  return ok_status();
}

}  // namespace

Result<std::vector<ocr::OcrLineOut>> ocr_image(std::span<const std::uint8_t> png) {
  if (png.size() < 9 || std::memcmp(png.data(), ocr::kPngSignature, sizeof ocr::kPngSignature) != 0) {
    return make_error("The page image is not a PNG");
  }

  auto folder = system::cache_dir() / "documents";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return make_error(ec.message());

  auto n = IMAGE_COUNTER.fetch_add(1);
  auto file = folder / system::temp_file_name("page", n, ".png");
  if (auto written = write_file(file, png); !written) {
    return make_error("cannot write the page image: " + written.error());
  }

  auto lines = ocr::recognise(file);
  std::filesystem::remove(file, ec);  // whatever the outcome; a failed delete changes nothing for the caller
  return lines;
}

}  // namespace lumiscribe::documents
