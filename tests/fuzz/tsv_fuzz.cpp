// Tesseract's word table as the recogniser hands it over (decoded as UTF-8 first): the lines
// must always serialise to the JSON the page receives, and every word must come from the input.

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "fuzz_check.hpp"
#include "ocr/ocr.hpp"
#include "system/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumiscribe;
  // The first byte picks an image size, so degenerate sizes (0, tiny, huge) are reached too.
  double width = 640;
  double height = 480;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (!input.empty()) {
    const auto pick = static_cast<unsigned char>(input.front());
    input.remove_prefix(1);
    const double sizes[] = {0, 1, 37, 640, 1e9};
    width = sizes[pick % 5];
    height = sizes[(pick / 5) % 5];
  }
  const std::string tsv = system::lossy_utf8(input);
  auto lines = ocr::parse_tesseract_tsv(tsv, width, height);

  for (const auto& line : lines) {
    FUZZ_CHECK(!line.text.empty());
    FUZZ_CHECK(system::is_valid_utf8(line.text));
    // Words are joined by single spaces; each one is a piece of the input.
    std::size_t start = 0;
    while (start <= line.text.size()) {
      auto space = line.text.find(' ', start);
      auto word =
          std::string_view(line.text).substr(start, space == std::string::npos ? std::string::npos : space - start);
      FUZZ_CHECK(tsv.find(word) != std::string::npos);
      if (space == std::string::npos) break;
      start = space + 1;
    }
    if (line.confidence) FUZZ_CHECK(!(*line.confidence < 0));
  }
  // What the page receives: throws on text that is not UTF-8.
  nlohmann::ordered_json out = lines;
  (void)out.dump();
  return 0;
}
