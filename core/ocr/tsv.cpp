#include <cmath>
#include <limits>
#include <map>
#include <tuple>

#include "ocr/ocr.hpp"
#include "ocr/text.hpp"

namespace lumiscribe::ocr {
namespace {

// Tesseract's TSV columns.
constexpr std::size_t kLevel = 0;
constexpr std::size_t kBlock = 2;
constexpr std::size_t kParagraph = 3;
constexpr std::size_t kLine = 4;
constexpr std::size_t kLeft = 6;
constexpr std::size_t kTop = 7;
constexpr std::size_t kWidth = 8;
constexpr std::size_t kHeight = 9;
constexpr std::size_t kConfidence = 10;
constexpr std::size_t kText = 11;
constexpr std::size_t kColumns = 12;

using LineKey = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;  // block, paragraph, line

struct LineAccumulator {
  std::vector<std::string_view> words;
  std::vector<OcrBox> word_boxes;  // in pixels until the line is built
  double min_left = std::numeric_limits<double>::max();
  double min_top = std::numeric_limits<double>::max();
  double max_right = 0;
  double max_bottom = 0;
  std::vector<double> confidences;  // already divided by 100
};

// min/max where a NaN operand never replaces the stored value (fmin/fmax semantics).
void keep_min(double& stored, double candidate) { stored = std::fmin(stored, candidate); }
void keep_max(double& stored, double candidate) { stored = std::fmax(stored, candidate); }

std::vector<std::string_view> split_tabs(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    auto tab = line.find('\t', start);
    if (tab == std::string_view::npos) {
      fields.push_back(line.substr(start));
      return fields;
    }
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
}

enum class Order { kLess, kEqual, kGreater };

Order compare_values(double a, double b) {
  if (a < b) return Order::kLess;
  if (a > b) return Order::kGreater;
  return Order::kEqual;  // equal, or not comparable (NaN)
}

// Reading order: lines whose tops are within half the taller line's height share a row and go
// left to right; otherwise top to bottom. This is not transitive for every input, which is
// why the sort below is one that stays in bounds and terminates for any comparison.
Order reading_order(const OcrLineOut& a, const OcrLineOut& b) {
  double tolerance = std::fmax(a.box.h, b.box.h) * 0.5;
  if (std::fabs(a.box.y - b.box.y) < tolerance) return compare_values(a.box.x, b.box.x);
  return compare_values(a.box.y, b.box.y);
}

// Bottom-up merge sort. An element of the right run is taken first only when it orders
// strictly before the left one, so equal lines keep their key order. Every index is bounded
// by the run lengths, so an inconsistent comparison can only affect the order, never safety.
void stable_reading_sort(std::vector<OcrLineOut>& lines) {
  const std::size_t n = lines.size();
  std::vector<OcrLineOut> buffer(n);
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      std::size_t mid = std::min(lo + width, n);
      std::size_t hi = std::min(lo + 2 * width, n);
      std::size_t i = lo;
      std::size_t j = mid;
      std::size_t k = lo;
      while (i < mid && j < hi) {
        if (reading_order(lines[j], lines[i]) == Order::kLess) {
          buffer[k++] = std::move(lines[j++]);
        } else {
          buffer[k++] = std::move(lines[i++]);
        }
      }
      while (i < mid) buffer[k++] = std::move(lines[i++]);
      while (j < hi) buffer[k++] = std::move(lines[j++]);
    }
    lines.swap(buffer);
  }
}

}  // namespace

std::vector<OcrLineOut> parse_tesseract_tsv(std::string_view tsv, double image_width, double image_height) {
  std::map<LineKey, LineAccumulator> accumulators;

  std::size_t start = 0;
  while (start <= tsv.size()) {
    auto newline = tsv.find('\n', start);
    std::string_view row =
        tsv.substr(start, newline == std::string_view::npos ? std::string_view::npos : newline - start);
    start = newline == std::string_view::npos ? tsv.size() + 1 : newline + 1;
    if (!row.empty() && row.back() == '\r') row.remove_suffix(1);

    auto fields = split_tabs(row);
    if (fields.size() < kColumns || fields[kLevel] != "5") continue;  // only word rows
    auto text = detail::trim_whitespace(fields[kText]);
    if (text.empty()) continue;

    LineKey key{detail::parse_u32(fields[kBlock]).value_or(0), detail::parse_u32(fields[kParagraph]).value_or(0),
                detail::parse_u32(fields[kLine]).value_or(0)};
    double left = detail::parse_f64(fields[kLeft]).value_or(0);
    double top = detail::parse_f64(fields[kTop]).value_or(0);
    double width = detail::parse_f64(fields[kWidth]).value_or(0);
    double height = detail::parse_f64(fields[kHeight]).value_or(0);
    double confidence = detail::parse_f64(fields[kConfidence]).value_or(-1);

    auto& line = accumulators[key];
    line.words.push_back(text);
    line.word_boxes.push_back(OcrBox{left, top, width, height});
    keep_min(line.min_left, left);
    keep_min(line.min_top, top);
    keep_max(line.max_right, left + width);
    keep_max(line.max_bottom, top + height);
    if (confidence >= 0) line.confidences.push_back(confidence / 100);
  }

  std::vector<OcrLineOut> lines;
  lines.reserve(accumulators.size());
  for (const auto& [key, acc] : accumulators) {
    OcrLineOut line;
    line.words.reserve(acc.words.size());
    for (std::size_t i = 0; i < acc.words.size(); ++i) {
      if (i > 0) line.text += ' ';
      line.text += acc.words[i];
      const OcrBox& px = acc.word_boxes[i];
      line.words.push_back(OcrWord{std::string(acc.words[i]), OcrBox{px.x / image_width, px.y / image_height,
                                                                     px.w / image_width, px.h / image_height}});
    }
    if (!acc.confidences.empty()) {
      double sum = 0;
      for (double c : acc.confidences) sum += c;
      line.confidence = sum / static_cast<double>(acc.confidences.size());
    }
    line.box = OcrBox{acc.min_left / image_width, acc.min_top / image_height,
                      (acc.max_right - acc.min_left) / image_width, (acc.max_bottom - acc.min_top) / image_height};
    lines.push_back(std::move(line));
  }
  stable_reading_sort(lines);
  return lines;
}

void to_json(nlohmann::ordered_json& j, const OcrBox& box) {
  j = nlohmann::ordered_json{{"x", box.x}, {"y", box.y}, {"w", box.w}, {"h", box.h}};
}

void to_json(nlohmann::ordered_json& j, const OcrWord& word) {
  j = nlohmann::ordered_json::object();
  j["text"] = word.text;
  j["box"] = word.box;
}

void to_json(nlohmann::ordered_json& j, const OcrLineOut& line) {
  j = nlohmann::ordered_json::object();
  j["text"] = line.text;
  j["box"] = line.box;
  j["confidence"] = line.confidence ? nlohmann::ordered_json(*line.confidence) : nlohmann::ordered_json(nullptr);
  j["words"] = line.words;
}

}  // namespace lumiscribe::ocr
