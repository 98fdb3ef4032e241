#pragma once
// Text recognition through the Tesseract command-line program: the word table it prints
// (TSV) is grouped into lines with boxes relative to the image and mean confidences.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/result.hpp"

namespace lumiscribe::ocr {

// A line's bounding box as fractions of the image size (0..1 inside the image).
struct OcrBox {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
};

// One recognised word with its own box, in the line's fractions of the image.
struct OcrWord {
  std::string text;
  OcrBox box;
};

struct OcrLineOut {
  std::string text;  // the line's words joined by one space
  OcrBox box;
  std::optional<double> confidence;  // mean word confidence 0..1; absent when no word had one
  // The words in recognition order. Table rows often come as one line whose cells are far apart;
  // the word boxes let the page cut such a line at its gaps.
  std::vector<OcrWord> words;
};

// {"text", "box": {"x","y","w","h"}, "confidence", "words": [{"text", "box"}]} in this key order;
// an absent confidence is null. Non-finite numbers come out as null too (nlohmann's dump), so
// the text stays JSON.
void to_json(nlohmann::ordered_json& j, const OcrBox& box);
void to_json(nlohmann::ordered_json& j, const OcrWord& word);
void to_json(nlohmann::ordered_json& j, const OcrLineOut& line);

// Groups Tesseract's TSV word rows into lines in reading order. Never fails: rows that cannot
// be used are skipped, unparsable numbers take defaults.
std::vector<OcrLineOut> parse_tesseract_tsv(std::string_view tsv, double image_width, double image_height);

// Runs Tesseract ($LUMISCRIBE_TESSERACT, else "tesseract" from PATH) on a PNG file and parses
// its output. Blocking, no time limit: call it from a worker thread. Does not delete the file.
Result<std::vector<OcrLineOut>> recognise(const std::filesystem::path& image);

// Where recognise_png keeps its work file: "<prefix>-<pid>-<number>.png" in the cache folder's
// `folder`. The number comes from the caller's own counter, so overlapping work never shares a
// file.
struct WorkImage {
  std::string folder;
  std::string prefix;
  unsigned long long number = 0;
  std::string write_failure;  // starts the error when the file cannot be written
};

// Recognition of an image held in memory, for the capture and the document pages alike: writes
// the PNG bytes to a private work file, recognises it and deletes the file whatever the
// outcome. Blocking. Errors: the folder's creation error as the system words it,
// "<write_failure>: <system text>", then those of recognise.
Result<std::vector<OcrLineOut>> recognise_png(std::string_view png, const WorkImage& file);

// Environment variable naming the program to run in place of "tesseract".
inline constexpr const char* kTesseractVariable = "LUMISCRIBE_TESSERACT";

}  // namespace lumiscribe::ocr
