#include <cstdlib>
#include <cstring>

#include "ocr/ocr.hpp"
#include "ocr/png_header.hpp"
#include "ocr/text.hpp"
#include "system/files.hpp"
#include "system/paths.hpp"
#include "system/process.hpp"
#include "system/text.hpp"

namespace lumiscribe::ocr {
namespace {

std::string tesseract_program() {
  const char* configured = std::getenv(kTesseractVariable);
  // Used exactly as given, even when empty; a value that is not UTF-8 is ignored.
  if (configured != nullptr && system::is_valid_utf8(configured)) return configured;
  return "tesseract";
}

}  // namespace

Result<std::vector<OcrLineOut>> recognise(const std::filesystem::path& image) {
  auto size = read_png_size(image);
  if (!size) return make_error("cannot read capture: " + size.error());

  system::ProcessSpec spec;
  spec.argv = {tesseract_program(), image.string(), "stdout", "-l", "eng", "--psm", "6", "tsv"};
  // Tesseract's OpenMP threads make it several times slower on small machines; the user's
  // own setting wins.
  if (std::getenv("OMP_THREAD_LIMIT") == nullptr) spec.env.emplace_back("OMP_THREAD_LIMIT", "1");

  auto run = system::run_process(spec);
  if (!run.started) {
    return make_error("Tesseract is not installed or could not start (" + std::string(std::strerror(run.spawn_errno)) +
                      "). Install the tesseract-ocr package.");
  }
  if (!run.succeeded()) {
    auto err = system::lossy_utf8(run.err);
    std::string detail(detail::trim_whitespace(err));
    // A child killed by a signal may say nothing; the status is then all there is to show.
    if (detail.empty()) detail = system::describe_exit(run);
    return make_error("Text recognition failed: " + detail);
  }
  auto out = system::lossy_utf8(run.out);
  return parse_tesseract_tsv(out, static_cast<double>(size->width), static_cast<double>(size->height));
}

Result<std::vector<OcrLineOut>> recognise_png(std::string_view png, const WorkImage& file) {
  const auto folder = system::cache_dir() / file.folder;
  if (auto made = system::make_folder(folder); !made) return make_error(made.error());
  auto work = system::WorkFile::write(folder / system::temp_file_name(file.prefix, file.number, ".png"), png);
  if (!work) return make_error(file.write_failure + ": " + work.error());
  return recognise(work->path());
}

}  // namespace lumiscribe::ocr
