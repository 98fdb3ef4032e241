/*
 * Checks parse_tesseract_tsv without running Tesseract: TSV text and an image size go in, and
 * lines in reading order come out, with their text, box, confidence and words. A table of named
 * cases goes through one shared test body, each case giving its rows and the lines expected from
 * them. Separate tests then cover the sort on disorderly and orderly input, the boxes of single
 * words, and the JSON written from the result. Rows are put together from kHeader and word(), so
 * the values that matter stand out.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "ocr/ocr.hpp"

namespace lumiscribe::ocr {
namespace {

// Twelve columns separated by tabs. The closing line feed lets rows be appended directly.
const std::string kHeader =
    "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext\n";

// One word row: level 5, page 1, the given key and numbers.
std::string word(const std::string& block, const std::string& par, const std::string& line, const std::string& left,
                 const std::string& top, const std::string& width, const std::string& height, const std::string& conf,
                 const std::string& text) {
  // Numbers are passed as text so that a case can give "abc", "nan" or nothing at all. The word
  // number is 1 in all these rows, so the order of words within a line has to come from the order
  // of the rows.
  return "5\t1\t" + block + "\t" + par + "\t" + line + "\t1\t" + left + "\t" + top + "\t" + width + "\t" + height +
         "\t" + conf + "\t" + text + "\n";
}

struct ExpectedLine {
  std::string text;
  // Fractions of the image, spanning the line's words. In TwoWordsOneLine the words cover 10 to 60
  // and 70 to 160 across, 20 to 50 and 25 to 45 down; the union is 10 to 160 and 20 to 50, which
  // in a 200 x 100 image gives x 0.05, y 0.2, w 0.75, h 0.3.
  OcrBox box;
  // The mean of the usable word confidences divided by 100: 90 and 80 give 0.85. Values of -1 or
  // NaN are left out of the mean, so -1 and 40 give 0.4, and a line with no usable value has none.
  std::optional<double> confidence;
};

struct TsvCase {
  // Becomes part of the test's name, so it must be unique in the table and made of letters, digits
  // or underscores.
  std::string name;
  std::string tsv;
  // Image size in pixels: horizontal values are divided by the width, vertical ones by the height.
  double width;
  double height;
  std::vector<ExpectedLine> expected;
};

// GoogleTest finds this through the namespace of TsvCase and prints the name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const TsvCase& c, std::ostream* os) { *os << c.name; }

class TsvTable : public ::testing::TestWithParam<TsvCase> {};

TEST_P(TsvTable, BuildsLines) {
  const auto& c = GetParam();
  auto lines = parse_tesseract_tsv(c.tsv, c.width, c.height);
  // Stops the test on a mismatch, since the loop below uses the same index for both lists.
  ASSERT_EQ(lines.size(), c.expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i));
    const auto& got = lines[i];
    const auto& want = c.expected[i];
    EXPECT_EQ(got.text, want.text);
    EXPECT_DOUBLE_EQ(got.box.x, want.box.x);
    EXPECT_DOUBLE_EQ(got.box.y, want.box.y);
    EXPECT_DOUBLE_EQ(got.box.w, want.box.w);
    EXPECT_DOUBLE_EQ(got.box.h, want.box.h);
    // Both must agree on having a value before either is dereferenced.
    ASSERT_EQ(got.confidence.has_value(), want.confidence.has_value());
    if (want.confidence) {
      EXPECT_DOUBLE_EQ(*got.confidence, *want.confidence);
    }
  }
}

// The largest finite double. A NaN position loses its comparisons, so a line with nothing else
// keeps this start value as its x and y; that case uses a 1 x 1 image so that the division leaves
// it unchanged.
const double kMaxDouble = 1.7976931348623157e308;

// Two lines count as one row when their tops differ by less than about half their height. With
// heights of 20, tops 10 and 14 are sorted by x, while 10 and 21 are 11 apart and sorted by top.
// Lines with equal boxes stay in numeric key order, so block 2 precedes block 10. The escaped
// bytes are Unicode spaces: em space, no-break space and ideographic space. A row needs twelve
// fields; a thirteenth is ignored, so "extra" is kept and "col" is not.
INSTANTIATE_TEST_SUITE_P(
    Cases, TsvTable,
    ::testing::Values(
        TsvCase{"HeaderOnly", kHeader, 100, 100, {}}, TsvCase{"Empty", "", 100, 100, {}},
        TsvCase{"TwoWordsOneLine",
                kHeader + "1\t1\t0\t0\t0\t0\t0\t0\t200\t100\t-1\t\n" + "4\t1\t1\t1\t1\t0\t10\t20\t150\t30\t-1\t\n" +
                    word("1", "1", "1", "10", "20", "50", "30", "90", "Hello") +
                    word("1", "1", "1", "70", "25", "90", "20", "80", "World"),
                200,
                100,
                {{"Hello World", {0.05, 0.2, 0.75, 0.3}, 0.85}}},
        TsvCase{"MinusOneConfidencesGiveNull",
                kHeader + word("1", "1", "1", "0", "0", "10", "10", "-1", "a") +
                    word("1", "1", "1", "20", "0", "10", "10", "-1", "b") +
                    word("1", "1", "2", "0", "50", "10", "10", "-1", "c") +
                    word("1", "1", "2", "20", "50", "10", "10", "40", "d"),
                100,
                100,
                {{"a b", {0, 0, 0.3, 0.1}, std::nullopt}, {"c d", {0, 0.5, 0.3, 0.1}, 0.4}}},
        TsvCase{"BlankTextRowDoesNotWidenTheBox",
                kHeader + word("1", "1", "1", "10", "10", "10", "10", "50", "x") +
                    word("1", "1", "1", "80", "80", "10", "10", "99", "   ") +
                    word("1", "1", "1", "0", "0", "100", "100", "99", "\xE2\x80\x83"),
                100,
                100,
                {{"x", {0.1, 0.1, 0.1, 0.1}, 0.5}}},
        TsvCase{"TextIsTrimmedIncludingUnicodeSpaces",
                kHeader + word("1", "1", "1", "0", "0", "10", "10", "50", " \xC2\xA0word\xE3\x80\x80 "),
                10,
                10,
                {{"word", {0, 0, 1, 1}, 0.5}}},
        TsvCase{"SameRowWithinToleranceGoesLeftToRight",
                // Key order puts the right-hand word first; its top is 4 px lower, under half of 20.
                kHeader + word("1", "1", "1", "60", "14", "30", "20", "90", "right") +
                    word("1", "1", "2", "0", "10", "30", "20", "90", "left") +
                    word("1", "1", "3", "0", "60", "30", "20", "90", "below"),
                100,
                100,
                {{"left", {0, 0.1, 0.3, 0.2}, 0.9},
                 {"right", {0.6, 0.14, 0.3, 0.2}, 0.9},
                 {"below", {0, 0.6, 0.3, 0.2}, 0.9}}},
        TsvCase{"BeyondToleranceSortsBelowRegardlessOfX",
                kHeader + word("1", "1", "1", "0", "21", "30", "20", "90", "lower-left") +
                    word("1", "1", "2", "60", "10", "30", "20", "90", "upper-right"),
                100,
                100,
                {{"upper-right", {0.6, 0.1, 0.3, 0.2}, 0.9}, {"lower-left", {0, 0.21, 0.3, 0.2}, 0.9}}},
        TsvCase{"PlusSignAndUnparsableLineNumbers",
                // "+3" joins line 3; "abc" counts as line 0 and joins it; "-1" is not unsigned either.
                kHeader + word("1", "1", "3", "0", "50", "10", "10", "10", "three") +
                    word("1", "1", "+3", "20", "50", "10", "10", "30", "plus") +
                    word("1", "1", "0", "0", "0", "10", "10", "50", "zero") +
                    word("1", "1", "abc", "20", "0", "10", "10", "70", "abc") +
                    word("1", "1", "-1", "40", "0", "10", "10", "90", "minus"),
                100,
                100,
                {{"zero abc minus", {0, 0, 0.5, 0.1}, 0.7}, {"three plus", {0, 0.5, 0.3, 0.1}, 0.2}}},
        TsvCase{"CrLfLineEndings",
                "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext\r\n"
                "5\t1\t1\t1\t1\t1\t0\t0\t10\t10\t100\tone\r\n"
                "5\t1\t1\t1\t1\t2\t10\t0\t10\t10\t100\ttwo\r\n",
                20,
                10,
                {{"one two", {0, 0, 1, 1}, 1.0}}},
        TsvCase{"RowsThatAreNotWordsOrTooShortAreSkipped",
                kHeader + "5\t1\t1\t1\t1\t1\t0\t0\t10\t10\t90\n" +     // 11 fields
                    "5 \t1\t1\t1\t1\t1\t0\t0\t10\t10\t90\tpadded\n" +  // level is not exactly "5"
                    "3\t1\t1\t1\t1\t1\t0\t0\t10\t10\t90\tpara\n" +
                    word("1", "1", "1", "0", "0", "10", "10", "90", "kept") +
                    "5\t1\t1\t1\t1\t2\t10\t0\t10\t10\t90\textra\tcol\n",
                20,
                10,
                {{"kept extra", {0, 0, 1, 1}, 0.9}}},
        TsvCase{"UnparsableNumbersTakeDefaults",
                // Box fields default to 0, the confidence to -1 (so no confidence).
                kHeader + word("1", "1", "1", "x", "1,5", "", "ten", "high", "odd"),
                10,
                10,
                {{"odd", {0, 0, 0, 0}, std::nullopt}}},
        TsvCase{"NaNNeverReplacesAStoredExtent",
                kHeader + word("1", "1", "1", "10", "10", "10", "10", "nan", "a") +
                    word("1", "1", "1", "NaN", "nan", "10", "10", "80", "b") +
                    word("1", "1", "1", "30", "10", "nan", "10", "60", "c"),
                100,
                100,
                {{"a b c", {0.1, 0.1, 0.1, 0.1}, 0.7}}},
        TsvCase{"OnlyNaNPositionsKeepTheStartValues",
                kHeader + word("1", "1", "1", "nan", "nan", "10", "10", "50", "lost"),
                1,
                1,
                {{"lost", {kMaxDouble, kMaxDouble, -kMaxDouble, -kMaxDouble}, 0.5}}},
        TsvCase{"ExponentAndSignedNumbers",
                kHeader + word("1", "1", "1", "+1e1", "2.5E1", ".5e2", "5.", "1e2", "sci"),
                100,
                100,
                {{"sci", {0.1, 0.25, 0.5, 0.05}, 1.0}}},
        TsvCase{"EqualBoxesKeepNumericKeyOrder",
                // Block 10 comes before block 2 in the input, after it in key order.
                kHeader + word("10", "1", "1", "0", "0", "10", "10", "90", "ten") +
                    word("2", "1", "1", "0", "0", "10", "10", "90", "two"),
                10,
                10,
                {{"two", {0, 0, 1, 1}, 0.9}, {"ten", {0, 0, 1, 1}, 0.9}}},
        TsvCase{"WordsOfOneLineJoinInInputOrderAcrossInterleavedRows",
                kHeader + word("1", "1", "1", "0", "0", "10", "10", "90", "a1") +
                    word("1", "1", "2", "0", "50", "10", "10", "90", "b1") +
                    word("1", "1", "1", "20", "0", "10", "10", "90", "a2"),
                100,
                100,
                {{"a1 a2", {0, 0, 0.3, 0.1}, 0.9}, {"b1", {0, 0.5, 0.1, 0.1}, 0.9}}}),
    [](const ::testing::TestParamInfo<TsvCase>& info) { return info.param.name; });

// Being in the same row is not transitive: A can share a row with B and B with C while A and C are
// too far apart. std::sort has undefined behaviour with such a comparison, so the sort under test
// must not depend on a consistent order.
TEST(TsvSort, NeverFailsOnIntransitiveComparisons) {
  // Random overlapping rows of very different heights, with some NaN, make the comparison
  // intransitive; the sort must still return every line exactly once.
  std::mt19937 random(1234);
  std::uniform_real_distribution<double> coordinate(0, 1000);
  std::uniform_real_distribution<double> height(1, 400);
  for (int round = 0; round < 20; ++round) {
    std::string tsv = kHeader;
    const int count = 300;
    for (int i = 0; i < count; ++i) {
      // Gives NaN for both left and top in every 37th row, starting at the round's number: round 0
      // hits rows 0, 37, 74 and so on up to 296.
      auto value = [&](double v) { return (i % 37 == round) ? std::string("nan") : std::to_string(v); };
      // The line number differs in each row, so every word forms a line of its own and 300 rows
      // must give 300 lines.
      tsv += word("1", "1", std::to_string(i), value(coordinate(random)), value(coordinate(random)), "10",
                  std::to_string(height(random)), "50", "w" + std::to_string(i));
    }
    auto lines = parse_tesseract_tsv(tsv, 1000, 1000);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(count));
    std::vector<std::string> texts;
    for (const auto& line : lines) texts.push_back(line.text);
    // Sorting brings equal names together, so adjacent_find would see a repeat. With the count
    // already checked, no repeats also means that no line was lost.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(std::adjacent_find(texts.begin(), texts.end()), texts.end());
  }
}

TEST(TsvSort, OrdersAGridRowByRow) {
  // Consistent input: three rows of four cells given in column-major key order.
  std::string tsv = kHeader;
  // Numbers run down the columns: r0c0 is 0, r1c0 is 1, r2c0 is 2 and r0c1 is 3. Output left in
  // key order would therefore fail the test.
  int line = 0;
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 3; ++row) {
      // Tops jitter by a few pixels inside a row.
      int top = row * 100 + (column % 2) * 6;
      // Columns 1 and 3 sit 6 px lower, well under half of the 30 px height, so they stay in their
      // row. Rows are about 100 px apart and cannot merge.
      tsv += word("1", "1", std::to_string(line++), std::to_string(column * 200), std::to_string(top), "50", "30", "90",
                  "r" + std::to_string(row) + "c" + std::to_string(column));
    }
  }
  auto lines = parse_tesseract_tsv(tsv, 800, 300);
  std::vector<std::string> texts;
  for (const auto& l : lines) texts.push_back(l.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"r0c0", "r0c1", "r0c2", "r0c3", "r1c0", "r1c1", "r1c2", "r1c3", "r2c0",
                                             "r2c1", "r2c2", "r2c3"}));
}

TEST(TsvWords, EachWordKeepsItsOwnBoxInImageFractions) {
  // A table row read as one line: the wide gap between its cells shows only in the word boxes.
  auto lines = parse_tesseract_tsv(kHeader + word("1", "1", "1", "10", "20", "50", "30", "90", "Docs") +
                                       word("1", "1", "1", "300", "24", "40", "26", "80", "Ada") +
                                       word("1", "1", "2", "10", "60", "30", "30", "70", "next"),
                                   400, 100);
  // The first two rows share block, paragraph and line number and so form one line, however wide
  // the gap; the third has line number 2.
  ASSERT_EQ(lines.size(), 2U);
  ASSERT_EQ(lines[0].words.size(), 2U);
  EXPECT_EQ(lines[0].words[0].text, "Docs");
  EXPECT_EQ(lines[0].words[1].text, "Ada");
  // In a 400 x 100 image, left 300 gives 0.75, top 24 gives 0.24, width 40 gives 0.1 and height 26
  // gives 0.26. The word ends at 340, or 0.85, which is also where the line has to end.
  const OcrBox& ada = lines[0].words[1].box;
  EXPECT_DOUBLE_EQ(ada.x, 0.75);
  EXPECT_DOUBLE_EQ(ada.y, 0.24);
  EXPECT_DOUBLE_EQ(ada.w, 0.1);
  EXPECT_DOUBLE_EQ(ada.h, 0.26);
  // The line's box spans its words.
  EXPECT_DOUBLE_EQ(lines[0].box.x + lines[0].box.w, ada.x + ada.w);
  ASSERT_EQ(lines[1].words.size(), 1U);
  EXPECT_EQ(lines[1].words[0].text, "next");
}

TEST(OcrJson, KeysInFixedOrderAndNullConfidence) {
  // The first line has all its values; the second has neither a confidence nor words, to show how
  // absent ones are written.
  std::vector<OcrLineOut> lines{{"Total: 5",
                                 {0.25, 0.5, 0.125, 0.0625},
                                 0.75,
                                 {{"Total:", {0.25, 0.5, 0.075, 0.0625}}, {"5", {0.35, 0.5, 0.025, 0.0625}}}},
                                {"x", {0, 0, 1, 1}, std::nullopt, {}}};
  // ordered_json keeps keys in the order they were added, whereas the plain json type would sort
  // them by name.
  nlohmann::ordered_json json = lines;
  // Comparing the text fixes details that readers of the output may depend on: the key order, 1.0
  // for a whole number, null for an absent confidence, and an empty words list that is written and
  // not left out.
  EXPECT_EQ(json.dump(), R"([{"text":"Total: 5","box":{"x":0.25,"y":0.5,"w":0.125,"h":0.0625},"confidence":0.75,)"
                         R"("words":[{"text":"Total:","box":{"x":0.25,"y":0.5,"w":0.075,"h":0.0625}},)"
                         R"({"text":"5","box":{"x":0.35,"y":0.5,"w":0.025,"h":0.0625}}]},)"
                         R"({"text":"x","box":{"x":0.0,"y":0.0,"w":1.0,"h":1.0},"confidence":null,"words":[]}])");
}

TEST(OcrJson, NonFiniteNumbersStayValidJson) {
  // JSON has no notation for NaN or infinity. The confidence here is present but NaN, and it must
  // come out as null just as an absent one does.
  OcrLineOut line{"a", {std::nan(""), INFINITY, 0, 0}, std::nan(""), {}};
  nlohmann::ordered_json json = line;
  auto text = json.dump();
  EXPECT_EQ(text, R"({"text":"a","box":{"x":null,"y":null,"w":0.0,"h":0.0},"confidence":null,"words":[]})");
  // accept parses the text and returns false on a syntax error instead of throwing.
  EXPECT_TRUE(nlohmann::json::accept(text));
}

}  // namespace
}  // namespace lumiscribe::ocr
