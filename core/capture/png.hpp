#pragma once
// PNG encoding tuned for screenshots: zlib level 1 and no row filters keep a full-HD screen
// around 16 ms instead of 45-80 ms, at a somewhat larger file.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "capture/shot.hpp"
#include "system/result.hpp"

namespace lumiscribe::capture {

// RGBA, 8 bits per channel. Errors are libpng's messages.
Result<std::vector<std::uint8_t>> encode_png(const Shot& shot);

// Encodes and writes the file (replacing it), private to the user. Errors: the encoder's or the
// file system's text.
Status write_png_file(const Shot& shot, const std::filesystem::path& file);

}  // namespace lumiscribe::capture
