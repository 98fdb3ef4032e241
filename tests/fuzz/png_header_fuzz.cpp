// The first bytes of a file said to be a PNG image: a size comes out only from a real header.

#include <cstdint>
#include <cstring>
#include <span>

#include "fuzz_check.hpp"
#include "ocr/png_header.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumiscribe::ocr;
  auto parsed = parse_png_header(std::span<const unsigned char>(data, size));
  if (!parsed) {
    FUZZ_CHECK(!parsed.error().empty());
    return 0;
  }
  FUZZ_CHECK(size >= 24);
  FUZZ_CHECK(std::memcmp(data, kPngSignature, sizeof kPngSignature) == 0);
  FUZZ_CHECK(std::memcmp(data + 12, "IHDR", 4) == 0);
  FUZZ_CHECK(parsed->width >= 1 && parsed->width <= 0x7FFFFFFFu);
  FUZZ_CHECK(parsed->height >= 1 && parsed->height <= 0x7FFFFFFFu);
  return 0;
}
