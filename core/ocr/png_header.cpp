/*
 * Finds a PNG's width and height from its first 24 bytes. read_png_size only fetches the bytes and
 * leaves every judgement of their content to parse_png_header, which works on memory alone and so
 * also serves images that are not in a file.
 */
#include "ocr/png_header.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "system/files.hpp"

namespace lumiscribe::ocr {
namespace {

// Each byte is widened before shifting, as a plain int could overflow at 24 bits. The bytes 00 00
// 01 2C give 300.
std::uint32_t big_endian_u32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

}  // namespace

Result<ImageSize> parse_png_header(std::span<const unsigned char> head) {
  if (head.size() < sizeof kPngSignature || std::memcmp(head.data(), kPngSignature, sizeof kPngSignature) != 0) {
    return make_error("the file is not a PNG image");
  }
  // Guards the fixed offsets below: chunk length at 8, type at 12, width at 16 and height at 20.
  if (head.size() < 24) return make_error("the PNG file ends before its header");
  if (big_endian_u32(head.data() + 8) != 13 || std::memcmp(head.data() + 12, "IHDR", 4) != 0) {
    return make_error("the PNG file does not start with an IHDR chunk");
  }
  ImageSize size{big_endian_u32(head.data() + 16), big_endian_u32(head.data() + 20)};
  // PNG limits both dimensions to 1..2^31-1.
  if (size.width == 0 || size.height == 0 || size.width > 0x7FFFFFFFu || size.height > 0x7FFFFFFFu) {
    return make_error("the PNG header has invalid dimensions " + std::to_string(size.width) + "x" +
                      std::to_string(size.height));
  }
  return size;
}

Result<ImageSize> read_png_size(const std::filesystem::path& file) {
  system::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return make_error(system::os_error(errno));
  unsigned char head[24] = {};
  std::size_t got = 0;
  // A read may deliver fewer bytes than asked for or be interrupted by a signal, so it repeats
  // until the buffer is full or the file ends. A short file is no error here: the parser receives
  // only the bytes obtained and says what is wrong.
  while (got < sizeof head) {
    ssize_t n = ::read(fd.get(), head + got, sizeof head - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_error(system::os_error(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return parse_png_header(std::span<const unsigned char>(head, got));
}

}  // namespace lumiscribe::ocr
