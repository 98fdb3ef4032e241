#pragma once
// Image size from a PNG file's IHDR chunk, without decoding any pixels.

#include <cstdint>
#include <filesystem>
#include <span>

#include "system/result.hpp"

namespace lumiscribe::ocr {

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

inline constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The first 24 bytes of a PNG file: signature, IHDR length and type, width, height.
Result<ImageSize> parse_png_header(std::span<const unsigned char> head);

// Reads the first 24 bytes of the file. Errors are the reader's message (an OS error text
// or a description of what is wrong with the header).
Result<ImageSize> read_png_size(const std::filesystem::path& file);

}  // namespace lumiscribe::ocr
