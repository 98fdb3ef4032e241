/*
 * Runs ocr_image on PNG bodies and checks the recognised lines, the exact error texts and which
 * files stay in the documents folder. The fixture points XDG_CACHE_HOME into a temporary folder,
 * so each test looks at its own documents folder. A test then changes one condition: the body, the
 * program, the cache home or the path of the next page file. Where page file names are predicted
 * from the process id and IMAGE_COUNTER, the counter has to be read before ocr_image is called.
 */
#include "documents/ocr_image.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <set>
#include <sstream>

#include "env_guard.hpp"
#include "system/paths.hpp"
#include "temp_dir.hpp"
#include "text_image.hpp"

namespace lumiscribe::documents {
namespace {

using lumiscribe::testing::EnvGuard;
using lumiscribe::testing::TempDir;
using lumiscribe::testing::TextCanvas;

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::filesystem::path> files_in(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  // With the error code, a missing folder gives an empty list instead of an exception, so an empty
  // result alone does not prove that the folder exists.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) files.push_back(entry.path());
  return files;
}

class OcrImage : public ::testing::Test {
 protected:
  // Has to come first: the guards below build their values from its path, and being destroyed in
  // reverse order they go before the folder does.
  TempDir dir;
  EnvGuard cache{"XDG_CACHE_HOME", (dir.path() / "cache").string()};
  EnvGuard program{ocr::kTesseractVariable, std::nullopt};

  std::filesystem::path documents_folder() const { return system::cache_dir() / "documents"; }

  std::vector<std::uint8_t> page_png() {
    auto file = dir.path() / "page-source.png";
    TextCanvas(1000, 260, 28)
        .put({40, 70, "Quarterly report"})
        .put({40, 150, "Revenue grew by twelve percent"})
        .write_png(file);
    return read_bytes(file);
  }
};

TEST_F(OcrImage, RecognisesARenderedPageAndLeavesNoFile) {
  auto lines = ocr_image(page_png());
  ASSERT_TRUE(lines.ok()) << lines.error();
  ASSERT_EQ(lines->size(), 2u);
  EXPECT_EQ((*lines)[0].text, "Quarterly report");
  EXPECT_EQ((*lines)[1].text, "Revenue grew by twelve percent");
  EXPECT_TRUE(std::filesystem::is_directory(documents_folder()));
  EXPECT_TRUE(files_in(documents_folder()).empty());
}

TEST_F(OcrImage, RejectsBodiesThatAreNotPng) {
  const std::vector<std::uint8_t> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto with_one_more = signature;
  with_one_more.push_back(0);
  // In turn: an empty body, the eight signature bytes with nothing after them, another format, and
  // nine bytes whose eighth is wrong.
  const std::vector<std::vector<std::uint8_t>> bodies{
      {}, signature, {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, 'X', 0}};
  for (const auto& body : bodies) {
    auto lines = ocr_image(body);
    ASSERT_FALSE(lines.ok());
    EXPECT_EQ(lines.error(), "The page image is not a PNG");
  }
  // Refused bodies must not even create the folder. This has to stay ahead of the nine-byte call,
  // which gets past the signature check.
  EXPECT_FALSE(std::filesystem::exists(documents_folder()));

  // Nine bytes with the signature pass the check and reach the header reader.
  auto lines = ocr_image(with_one_more);
  ASSERT_FALSE(lines.ok());
  EXPECT_EQ(lines.error(), "cannot read capture: the PNG file ends before its header");
  EXPECT_TRUE(files_in(documents_folder()).empty());
}

TEST_F(OcrImage, FileIsDeletedWhenRecognitionFails) {
  // Nothing was ever created at this path, so starting the program fails with the system's "No
  // such file or directory", which the message below quotes.
  EnvGuard missing(ocr::kTesseractVariable, (dir.path() / "absent").string());
  auto lines = ocr_image(page_png());
  ASSERT_FALSE(lines.ok());
  EXPECT_EQ(lines.error(),
            "Tesseract is not installed or could not start (No such file or directory). Install the tesseract-ocr "
            "package.");
  EXPECT_TRUE(files_in(documents_folder()).empty());
}

TEST_F(OcrImage, ParallelCallsWriteDistinctFiles) {
  // The real program, behind a wrapper that notes which file it was given and whether it
  // existed then.
  auto log = dir.path() / "calls.log";
  auto wrapper = dir.path() / "tesseract-wrapper.sh";
  // The temporary stream closes at the end of this statement, so the script is complete before it
  // is run. exec puts tesseract in the shell's place, so its exit status reaches the caller
  // directly.
  std::ofstream(wrapper) << "#!/bin/sh\n[ -f \"$1\" ] && echo \"$1\" >> '" << log.string()
                         << "'\nexec tesseract \"$@\"\n";
  ::chmod(wrapper.c_str(), 0755);
  EnvGuard program_override(ocr::kTesseractVariable, wrapper.string());

  auto png = page_png();
  // Read before either call starts. If it is 7, the files must be page-<pid>-7.png and
  // page-<pid>-8.png, and the counter must end at 9.
  auto first_number = IMAGE_COUNTER.load();
  auto a = std::async(std::launch::async, [&] { return ocr_image(png); });
  auto b = std::async(std::launch::async, [&] { return ocr_image(png); });
  auto ra = a.get();
  auto rb = b.get();
  ASSERT_TRUE(ra.ok()) << ra.error();
  ASSERT_TRUE(rb.ok()) << rb.error();
  EXPECT_EQ(ra->size(), 2u);
  EXPECT_EQ(rb->size(), 2u);

  std::ifstream in(log);
  // A set, because either thread may log first. Two calls sharing one file name would leave a
  // single element and fail the comparison.
  std::set<std::string> seen;
  for (std::string line; std::getline(in, line);) seen.insert(line);
  const auto pid = std::to_string(::getpid());
  std::set<std::string> expected{
      (documents_folder() / ("page-" + pid + "-" + std::to_string(first_number) + ".png")).string(),
      (documents_folder() / ("page-" + pid + "-" + std::to_string(first_number + 1) + ".png")).string()};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(IMAGE_COUNTER.load(), first_number + 2);
  EXPECT_TRUE(files_in(documents_folder()).empty());
}

TEST_F(OcrImage, UncreatableFolderGivesTheSystemError) {
  // The cache home is a regular file, so no folder can be made under it.
  auto blocker = dir.path() / "blocker";
  std::ofstream(blocker) << "x";
  EnvGuard cache_in_file("XDG_CACHE_HOME", blocker.string());
  auto lines = ocr_image(page_png());
  ASSERT_FALSE(lines.ok());
  EXPECT_EQ(lines.error(), "Not a directory");
}

TEST_F(OcrImage, UnwritablePageFileGivesTheWriteError) {
  // A folder already sits where the next page file goes.
  auto blocked =
      documents_folder() / ("page-" + std::to_string(::getpid()) + "-" + std::to_string(IMAGE_COUNTER.load()) + ".png");
  // Reading the counter does not advance it, so this is the name the next call takes. Opening a
  // directory for writing fails with "Is a directory".
  std::filesystem::create_directories(blocked);
  auto lines = ocr_image(page_png());
  ASSERT_FALSE(lines.ok());
  EXPECT_EQ(lines.error(), "cannot write the page image: Is a directory");
  // Cleaning up after the failed write must leave alone what already stood at that path.
  EXPECT_TRUE(std::filesystem::is_directory(blocked));
}

}  // namespace
}  // namespace lumiscribe::documents
