/*
 * Checks that a page image starts like a PNG, then has it recognised under a file number of its
 * own.
 */
#include "documents/ocr_image.hpp"

#include <cstring>

#include "ocr/png_header.hpp"
#include "system/files.hpp"

namespace lumiscribe::documents {

std::atomic<std::size_t> IMAGE_COUNTER{0};  // NOLINT(readability-identifier-naming)

Result<std::vector<ocr::OcrLineOut>> ocr_image(std::span<const std::uint8_t> png) {
  // The length is tested first so that memcmp cannot read past the end of a short body.
  if (png.size() < 9 || std::memcmp(png.data(), ocr::kPngSignature, sizeof ocr::kPngSignature) != 0) {
    return make_error("The page image is not a PNG");
  }
  return ocr::recognise_png(system::byte_view(png),
                            {"documents", "page", IMAGE_COUNTER.fetch_add(1), "cannot write the page image"});
}

}  // namespace lumiscribe::documents
