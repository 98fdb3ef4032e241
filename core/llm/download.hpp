#pragma once
// Fetches the model file once: streamed into "<file>.part", resumed with a Range request,
// retried, checked against the manifest's SHA-256, then renamed into place and marked
// verified. Blocking: call it from a worker thread, never from the GTK main loop.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "llm/model.hpp"
#include "system/result.hpp"

namespace lumiscribe::llm {

inline constexpr const char* kPhaseDownloading = "downloading";
inline constexpr const char* kPhaseVerifying = "verifying";
inline constexpr const char* kPhaseReady = "ready";

// Payload of the "model-progress" event.
struct Progress {
  std::uint64_t received = 0;  // bytes of the model file present so far, earlier attempts included
  std::uint64_t total = 0;     // always the manifest size
  std::string phase;           // kPhaseDownloading, kPhaseVerifying or kPhaseReady

  bool operator==(const Progress&) const = default;
};

// {"received", "total", "phase"} in that order.
nlohmann::ordered_json to_json(const Progress& progress);

// Called on the downloading thread; the app layer forwards each report to every window.
// Exceptions thrown by it are swallowed: a lost progress report must not end the download.
using ProgressFn = std::function<void(const Progress&)>;

// A "downloading" report goes out once more than this many bytes arrived since the last one.
inline constexpr std::uint64_t kProgressStep = 2'000'000;
inline constexpr int kAttempts = 3;
inline constexpr std::size_t kHashBuffer = std::size_t{1024} * 1024;

struct DownloadConfig {
  ModelConfig model;
  // Waits after failed attempts are base, 2 x base, 4 x base.
  std::chrono::milliseconds backoff_base{1000};
  // A connection that delivers nothing for this long counts as interrupted. There is no limit
  // on the whole transfer: the file is large and connections may be slow.
  std::chrono::seconds stall_limit{60};
};

// Runs the whole download and answers the model status afterwards. A second call while one is
// running for the same model directory (in this or another process) is refused with
// kDownloadBusy instead of writing into the same partial file.
Result<ModelStatus> download_model(const ProgressFn& on_progress, const DownloadConfig& config = {});

inline constexpr const char* kDownloadBusy = "The model is already being downloaded.";

// LUMISCRIBE_MODEL_URL when set to valid UTF-8, else the manifest's url.
std::string download_source(const Manifest& manifest);

// One attempt: appends to (after 206) or rewrites (after another 2xx) the partial file,
// reporting "downloading" progress against `total`.
Status fetch_once(const std::string& source, const std::filesystem::path& partial, std::uint64_t total,
                  const ProgressFn& on_progress, std::chrono::seconds stall_limit = std::chrono::seconds(60));

// The response a transfer is reading, built from its header lines as the HTTP client hands them
// over; a redirect or an interim answer starts a new one.
struct ResponseHead {
  long code = 0;  // 0 while no status line was understood
  std::string reason;
  bool has_location = false;
  std::optional<std::uint64_t> range_start;  // first byte of a Content-Range answer
};

// Takes one header line, its line end included or not. True when the line ends the headers of
// the final response: the one whose body follows.
bool read_header_line(ResponseHead& head, std::string_view line);

// What the final response's headers mean for the partial file of `offset` bytes: keep its first
// `keep` bytes and write the body after them, take it as complete, or end the attempt.
struct BodyPlan {
  enum class Kind { kWrite, kAlreadyComplete, kRefuse } kind = Kind::kRefuse;
  std::uint64_t keep = 0;  // kWrite only
  std::string failure;     // kRefuse only: the attempt's error
};
BodyPlan plan_body(const ResponseHead& head, std::uint64_t offset, std::uint64_t total);

// Lowercase hexadecimal SHA-256 of a file, read through one 1 MiB buffer.
Result<std::string> sha256_file(const std::filesystem::path& path);

// "404 Not Found": the code with its standard reason phrase, or with the server's phrase when
// the code has no standard one.
std::string http_status_text(long code, const std::string& server_reason = {});

}  // namespace lumiscribe::llm
