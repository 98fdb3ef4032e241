#pragma once
// Recognition of page images sent by the document importer (PDF pages without text).

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "ocr/ocr.hpp"
#include "system/result.hpp"

namespace lumiscribe::documents {

// Numbers the page files of this process; only ever incremented.
extern std::atomic<std::size_t> IMAGE_COUNTER;  // NOLINT(readability-identifier-naming)

// Answer for a request whose body is not raw bytes (checked by the command dispatcher).
inline constexpr const char* kExpectedRawBytes = "Expected the page image as raw bytes";

// Writes the PNG bytes to "documents/page-<pid>-<n>.png" in the cache folder, recognises the
// file and deletes it whatever the outcome. Blocking: call it from a worker thread.
Result<std::vector<ocr::OcrLineOut>> ocr_image(std::span<const std::uint8_t> png);

}  // namespace lumiscribe::documents
