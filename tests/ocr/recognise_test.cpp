/*
 * Exercises recognise() on whole files: a test draws a PNG with TextCanvas, or writes other bytes,
 * into a temporary directory, names the program to run through the variable kTesseractVariable,
 * and checks the lines or the error text that come back. With the variable unset the installed
 * Tesseract does the work, while shell scripts take its place where the arguments or the output
 * must be known exactly. Environment changes are made by guards that undo themselves in reverse
 * order. The final test calls parse_png_header on bytes in memory and starts no process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "env_guard.hpp"
#include "ocr/ocr.hpp"
#include "ocr/png_header.hpp"
#include "temp_dir.hpp"
#include "text_image.hpp"

namespace lumiscribe::ocr {
namespace {

using lumiscribe::testing::EnvGuard;
using lumiscribe::testing::TempDir;
using lumiscribe::testing::TextCanvas;

// GoogleTest builds a new fixture object for each test, so files and environment settings do not
// pass from one test to the next.
class Recognise : public ::testing::Test {
 protected:
  TempDir dir;
  // Unset at first, so that a value from the developer's shell cannot choose the program. A test
  // that needs another value adds its own guard, which is destroyed before this one and brings
  // back the unset state.
  EnvGuard program{kTesseractVariable, std::nullopt};

  std::filesystem::path write_script(const std::string& name, const std::string& body) {
    auto path = dir.path() / name;
    // The unnamed stream closes the file at the end of this statement. It has to be closed before
    // the script is run, because Linux refuses to execute a file that is still open for writing.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
    return path;
  }
};

TEST_F(Recognise, ReadsRenderedLinesInOrderWithBoxes) {
  auto image = dir.path() / "two-lines.png";
  // The baselines are 90 px apart with 32 px text, which leaves a clear gap between the two lines.
  TextCanvas(900, 200).put({30, 60, "The quick brown fox"}).put({30, 150, "jumps over the lazy dog"}).write_png(image);

  auto lines = recognise(image);
  ASSERT_TRUE(lines.ok()) << lines.error();
  ASSERT_EQ(lines->size(), 2u);
  EXPECT_EQ((*lines)[0].text, "The quick brown fox");
  EXPECT_EQ((*lines)[1].text, "jumps over the lazy dog");
  for (const auto& line : *lines) {
    // Text starts 30 px in: about 0.03 of the width; boxes stay inside the image.
    EXPECT_NEAR(line.box.x, 30.0 / 900, 0.01);
    EXPECT_GT(line.box.w, 0.3);
    EXPECT_LE(line.box.x + line.box.w, 1.0);
    // Text of 32 px in a 200 px image is about 0.16 of the height; the bounds allow 10 to 80 px.
    EXPECT_GT(line.box.h, 0.05);
    EXPECT_LT(line.box.h, 0.4);
    ASSERT_TRUE(line.confidence.has_value());
    EXPECT_GT(*line.confidence, 0.5);
    EXPECT_LE(*line.confidence, 1.0);
  }
  // The first box has to end above the second one, give or take 0.01 of the height, which is 2 px
  // here.
  EXPECT_LT((*lines)[0].box.y + (*lines)[0].box.h, (*lines)[1].box.y + 0.01);
}

TEST_F(Recognise, BlankImageGivesNoLines) {
  auto image = dir.path() / "blank.png";
  TextCanvas(300, 100).write_png(image);
  auto lines = recognise(image);
  ASSERT_TRUE(lines.ok()) << lines.error();
  // An image without text is a success with an empty list, not an error.
  EXPECT_TRUE(lines->empty());
}

TEST_F(Recognise, MissingProgramSuggestsThePackage) {
  // The path lies inside the new directory, so nothing can exist there and the reason in the
  // message is predictable.
  EnvGuard missing(kTesseractVariable, (dir.path() / "no-such-tesseract").string());
  auto image = dir.path() / "a.png";
  TextCanvas(100, 50).write_png(image);
  auto lines = recognise(image);
  ASSERT_FALSE(lines.ok());
  EXPECT_EQ(lines.error(),
            "Tesseract is not installed or could not start (No such file or directory). Install the tesseract-ocr "
            "package.");
}

TEST_F(Recognise, EmptyProgramNameIsUsedAsGivenAndFailsToStart) {
  // Set but empty is not the same as unset: falling back to the installed program here would read
  // the blank image without an error.
  EnvGuard empty(kTesseractVariable, "");
  auto image = dir.path() / "a.png";
  TextCanvas(100, 50).write_png(image);
  auto lines = recognise(image);
  ASSERT_FALSE(lines.ok());
  // rfind with position 0 can match only at the start, so a result of 0 means the message begins
  // with this text. The system's reason after the bracket is left open.
  EXPECT_EQ(lines.error().rfind("Tesseract is not installed or could not start (", 0), 0u) << lines.error();
}

TEST_F(Recognise, ProgramNameThatIsNotUtf8FallsBackToTesseract) {
  // The byte 0xFF never occurs in UTF-8. Reading the word below proves that the installed program
  // ran instead.
  EnvGuard not_unicode(kTesseractVariable, "/opt/\xFF/tesseract");
  auto image = dir.path() / "word.png";
  TextCanvas(400, 100).put({20, 60, "Fallback"}).write_png(image);
  auto lines = recognise(image);
  ASSERT_TRUE(lines.ok()) << lines.error();
  ASSERT_EQ(lines->size(), 1u);
  EXPECT_EQ((*lines)[0].text, "Fallback");
}

TEST_F(Recognise, UnreadableHeaderIsReportedBeforeRunning) {
  auto text = dir.path() / "notes.png";
  // These 28 bytes are more than the 24 a header needs, so the complaint is about the content and
  // not the length.
  std::ofstream(text) << "just some text, not an image";
  auto lines = recognise(text);
  ASSERT_FALSE(lines.ok());
  EXPECT_EQ(lines.error(), "cannot read capture: the file is not a PNG image");

  lines = recognise(dir.path() / "missing.png");
  ASSERT_FALSE(lines.ok());
  EXPECT_EQ(lines.error(), "cannot read capture: No such file or directory");
}

TEST_F(Recognise, FailingTesseractReportsItsTrimmedStandardError) {
  // A PNG whose header is intact but whose data stops early: the real program rejects it.
  auto whole = dir.path() / "whole.png";
  TextCanvas(200, 80).put({10, 50, "cut"}).write_png(whole);
  std::ifstream in(whole, std::ios::binary);
  // The signature takes 8 bytes and the IHDR chunk 25, so 100 bytes keep the dimensions readable
  // and the failure is left to Tesseract.
  std::string bytes(100, '\0');
  in.read(bytes.data(), 100);
  auto truncated = dir.path() / "truncated.png";
  std::ofstream(truncated, std::ios::binary) << bytes;

  auto lines = recognise(truncated);
  ASSERT_FALSE(lines.ok());
  const std::string prefix = "Text recognition failed: ";
  ASSERT_EQ(lines.error().rfind(prefix, 0), 0u) << lines.error();
  auto detail = lines.error().substr(prefix.size());
  // Leptonica, which loads images for Tesseract, uses "pix" in its function names, so this
  // fragment shows that the program's own message came through.
  EXPECT_NE(detail.find("pix"), std::string::npos) << detail;
  // std::isspace is undefined for negative values, which a plain char can hold, hence the cast.
  EXPECT_FALSE(std::isspace(static_cast<unsigned char>(detail.front())));
  EXPECT_FALSE(std::isspace(static_cast<unsigned char>(detail.back())));
}

TEST_F(Recognise, CommandLineAndEnvironmentOfTheChild) {
  // A stand-in reports what it was given on standard error and fails, so the error text
  // carries it back. Reading standard input must end at once (it is closed).
  auto script = write_script("report.sh",
                             "cat\n"
                             "printf '  args:' >&2; for a in \"$@\"; do printf ' [%s]' \"$a\"; done >&2\n"
                             "printf ' omp:%s\\n\\n' \"${OMP_THREAD_LIMIT-unset}\" >&2\n"
                             "exit 3\n");
  EnvGuard program_override(kTesseractVariable, script.string());
  auto image = dir.path() / "img.png";
  TextCanvas(100, 50).write_png(image);

  {
    EnvGuard no_limit("OMP_THREAD_LIMIT", std::nullopt);
    auto lines = recognise(image);
    ASSERT_FALSE(lines.ok());
    // The brackets show where one argument ends and the next begins. The script's two leading
    // spaces and final line feeds are gone, and omp:1 is the limit the child gets when the caller
    // sets none.
    EXPECT_EQ(lines.error(),
              "Text recognition failed: args: [" + image.string() + "] [stdout] [-l] [eng] [--psm] [6] [tsv] omp:1");
  }
  {
    EnvGuard user_limit("OMP_THREAD_LIMIT", "2");
    auto lines = recognise(image);
    ASSERT_FALSE(lines.ok());
    // A limit the user has set reaches the child unchanged.
    EXPECT_NE(lines.error().find(" omp:2"), std::string::npos) << lines.error();
  }
}

TEST_F(Recognise, InvalidUtf8OutputIsDecodedLossily) {
  auto script = write_script("bytes.sh",
                             "printf 'level\\tpage_num\\tblock_num\\tpar_num\\tline_num\\tword_num\\tleft\\ttop\\t"
                             "width\\theight\\tconf\\ttext\\n'\n"
                             "printf '5\\t1\\t1\\t1\\t1\\t1\\t0\\t0\\t50\\t25\\t88\\tna\\377ve\\n'\n");
  // The script ignores its arguments and prints a header and one word row, in which the octal
  // escape 377 is the byte 0xFF.
  EnvGuard program_override(kTesseractVariable, script.string());
  auto image = dir.path() / "img.png";
  TextCanvas(100, 50).write_png(image);
  auto lines = recognise(image);
  ASSERT_TRUE(lines.ok()) << lines.error();
  ASSERT_EQ(lines->size(), 1u);
  // The invalid byte becomes U+FFFD, which is EF BF BD in UTF-8, and the letters around it stay.
  EXPECT_EQ((*lines)[0].text, "na\xEF\xBF\xBDve");
  // Dimensions come from the file header: 100 x 50.
  EXPECT_DOUBLE_EQ((*lines)[0].box.w, 0.5);
  EXPECT_DOUBLE_EQ((*lines)[0].box.h, 0.5);
}

TEST(PngHeader, RejectsWhatIsNotAPngHeader) {
  // Signature, chunk length 13, chunk type, then width and height with the high byte first: 7 *
  // 256 + 128 = 1920 and 4 * 256 + 56 = 1080.
  const unsigned char good[24] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13,
                                  'I',  'H', 'D', 'R', 0,    0,    7,    128,  0, 0, 4, 56};
  auto size = parse_png_header(good);
  ASSERT_TRUE(size.ok());
  EXPECT_EQ(size->width, 1920u);
  EXPECT_EQ(size->height, 1080u);

  // Twenty bytes end after the width and before the height.
  EXPECT_EQ(parse_png_header(std::span(good, 20)).error(), "the PNG file ends before its header");
  unsigned char bad[24];
  std::copy(std::begin(good), std::end(good), bad);
  bad[1] = 'Q';
  EXPECT_EQ(parse_png_header(bad).error(), "the file is not a PNG image");
  // Starting again from the good bytes leaves one fault per check, so an error cannot come from
  // the change before it.
  std::copy(std::begin(good), std::end(good), bad);
  bad[12] = 'X';
  EXPECT_EQ(parse_png_header(bad).error(), "the PNG file does not start with an IHDR chunk");
  std::copy(std::begin(good), std::end(good), bad);
  // The width is in bytes 16 to 19 and its upper two are already 0, so this makes it 0.
  bad[18] = bad[19] = 0;
  EXPECT_EQ(parse_png_header(bad).error(), "the PNG header has invalid dimensions 0x1080");
}

}  // namespace
}  // namespace lumiscribe::ocr
