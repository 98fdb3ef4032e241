// Recognises PNG files exactly as a capture does (ocr::recognise: Tesseract's command line and
// the TSV line builder) and prints one JSON object per file on standard output:
//
//   {"file", "width", "height", "ms", "lines": [{"text", "box", "confidence", "words", "para"}]}
//
// "text", "box" and "confidence" are what the program hands to the web page. "words" (each
// word's text and box, same fractions) and "para" (Tesseract's block and paragraph numbers) are
// extra: the word boxes are what splitting a table row into cells would need, and the paragraph
// numbers give the plain-lines baseline. "ms" is the wall time of recognise().
//
// Tesseract's TSV is copied aside by a wrapper named in LUMISCRIBE_TESSERACT, so the lines come
// from the untouched code path and the words from the very same run.
//
//   ocr_lines <tesseract-tee.sh> page1.png page2.png ...

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "ocr/ocr.hpp"
#include "ocr/png_header.hpp"
#include "ocr/text.hpp"

namespace ocr = lumiscribe::ocr;
using Json = nlohmann::ordered_json;

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::vector<std::string> split_tabs(const std::string& row) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    auto tab = row.find('\t', start);
    fields.push_back(row.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

using Key = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;

struct Group {
  std::string rows;                // the word rows of one line, as TSV
  std::vector<std::string> words;  // each word row alone
};

constexpr const char* kHeader =
    "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext\n";

// Groups the word rows the way the line builder does; each box below is then computed by the
// real parser from just those rows, so it equals the line's box bit for bit.
std::map<Key, Group> group_words(const std::string& tsv) {
  std::map<Key, Group> groups;
  std::istringstream in(tsv);
  std::string row;
  while (std::getline(in, row)) {
    if (!row.empty() && row.back() == '\r') row.pop_back();
    auto fields = split_tabs(row);
    if (fields.size() < 12 || fields[0] != "5" || ocr::detail::trim_whitespace(fields[11]).empty()) continue;
    Key key{ocr::detail::parse_u32(fields[2]).value_or(0), ocr::detail::parse_u32(fields[3]).value_or(0),
            ocr::detail::parse_u32(fields[4]).value_or(0)};
    auto& group = groups[key];
    group.rows += row + "\n";
    group.words.push_back(row + "\n");
  }
  return groups;
}

bool same_box(const ocr::OcrBox& a, const ocr::OcrBox& b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

int run(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: ocr_lines <tesseract-tee.sh> page.png...\n";
    return 2;
  }
  auto copy = std::filesystem::temp_directory_path() / ("ocr-lines-" + std::to_string(getpid()) + ".tsv");
  setenv(ocr::kTesseractVariable, argv[1], 1);
  setenv("LAYOUT_TSV_COPY", copy.c_str(), 1);

  for (int i = 2; i < argc; ++i) {
    std::filesystem::path file = argv[i];
    auto start = std::chrono::steady_clock::now();
    auto lines = ocr::recognise(file);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!lines) {
      std::cerr << file << ": " << lines.error() << "\n";
      std::filesystem::remove(copy);
      return 1;
    }
    auto size = ocr::read_png_size(file);
    auto w = static_cast<double>(size->width);
    auto h = static_cast<double>(size->height);
    auto groups = group_words(read_file(copy));

    Json out = Json::object();
    out["file"] = file.string();
    out["width"] = size->width;
    out["height"] = size->height;
    out["ms"] = ms;
    out["lines"] = Json::array();
    for (const auto& line : *lines) {
      Json j = line;
      j["words"] = Json::array();
      for (const auto& [key, group] : groups) {
        auto whole = ocr::parse_tesseract_tsv(kHeader + group.rows, w, h);
        if (whole.size() != 1 || whole[0].text != line.text || !same_box(whole[0].box, line.box)) continue;
        for (const auto& word : group.words) {
          auto one = ocr::parse_tesseract_tsv(kHeader + word, w, h);
          j["words"].push_back(Json{{"text", one[0].text}, {"box", one[0].box}});
        }
        j["para"] = Json::array({std::get<0>(key), std::get<1>(key)});
        break;
      }
      out["lines"].push_back(std::move(j));
    }
    std::cout << out.dump() << "\n" << std::flush;
  }
  std::filesystem::remove(copy);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "ocr_lines: " << error.what() << "\n";
    return 1;
  }
}
