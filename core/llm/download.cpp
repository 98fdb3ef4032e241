/*
 * Brings one model file from the network to its final name, with libcurl as transport and GLib for
 * the digest. download_model locks the directory, then runs fetch_once until an attempt succeeds
 * or the attempts are used up. Within an attempt, on_header feeds lines to read_header_line,
 * begin_body applies plan_body's decision to the partial file, and on_body appends to it. The
 * callbacks share one Transfer and leave their reason for stopping there, because libcurl itself
 * only learns that they stopped. Hashing, rename and marker follow in that order, still under the
 * lock.
 */
#include "llm/download.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "system/files.hpp"
#include "system/text.hpp"

namespace lumiscribe::llm {
namespace {

// The catch also stops an exception from unwinding through libcurl's C frames when on_body is the
// caller. The Progress is built inside the try, so a failed string allocation is swallowed too.
void emit(const ProgressFn& on_progress, std::uint64_t received, std::uint64_t total, const char* phase) {
  if (!on_progress) return;
  try {
    on_progress(Progress{received, total, phase});
  } catch (...) {  // NOLINT(bugprone-empty-catch): a lost report must not end the download
  }
}

struct Reason {
  long code;
  const char* phrase;
};

// Searched from the top, so the order does not matter for lookup, but a second entry for the same
// code would never be reached.
constexpr Reason kReasons[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

const char* standard_reason(long code) {
  for (const auto& r : kReasons) {
    if (r.code == code) return r.phrase;
  }
  return nullptr;
}

// State of one attempt, shared with libcurl's callbacks.
struct Transfer {
  std::filesystem::path partial;
  // Length of the partial file when the attempt began. It stays fixed while running grows, because
  // the server's answer has to be compared with what was asked for.
  std::uint64_t offset = 0;
  // Used for reports and to judge a 416 answer; the transfer is not cut off at this size.
  std::uint64_t total = 0;
  // Borrowed from the caller of fetch_once, which blocks until libcurl is done, so the function
  // outlives the transfer.
  const ProgressFn* on_progress = nullptr;

  ResponseHead head;
  bool body_started = false;  // the final response's headers are in and the file is open
  bool already_complete = false;
  std::optional<std::string> failure;  // our own reason for aborting the transfer

  system::UniqueFd file;
  // Current length of the partial file, kept bytes included.
  std::uint64_t running = 0;
  std::uint64_t at_last_event = 0;
};

// Called once the final response's headers are complete: opens the partial file, cut to the
// bytes the answer keeps, for appending; or ends the attempt.
bool begin_body(Transfer& t) {
  auto plan = plan_body(t.head, t.offset, t.total);
  if (plan.kind == BodyPlan::Kind::kAlreadyComplete) {
    t.already_complete = true;
    return false;
  }
  if (plan.kind == BodyPlan::Kind::kRefuse) {
    t.failure = std::move(plan.failure);
    return false;
  }
  // O_APPEND sends each write to the current end of the file, so after the cut below the body
  // lands right behind the kept bytes.
  int fd = ::open(t.partial.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (plan.keep == 0 ? O_TRUNC : 0), 0666);
  if (fd < 0) {
    t.failure = system::os_error(errno);
    return false;
  }
  t.file.reset(fd);
  // With offset 5000 and an answer that starts at 4000, the file is cut to 4000 and the last 1000
  // bytes arrive again. When keep equals offset there is nothing to cut.
  if (plan.keep != t.offset && ::ftruncate(fd, static_cast<off_t>(plan.keep)) != 0) {
    t.failure = system::os_error(errno);
    return false;
  }
  t.running = plan.keep;
  // Zero rather than keep, so a resume with more than 2,000,000 bytes on disk reports at its first
  // chunk instead of a whole step later.
  t.at_last_event = 0;
  t.body_started = true;
  return true;
}

// The data is not null-terminated, hence the explicit length. libcurl takes a return value other
// than the byte count as an order to abort, so 0 ends the transfer once begin_body has declined
// the body.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  if (!read_header_line(t.head, std::string_view(data, bytes))) return bytes;
  return begin_body(t) ? bytes : 0;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  // A body can arrive before read_header_line has announced final headers. The plan is then made
  // here, so that an unsuitable answer is refused before a byte of it is written.
  if (!t.body_started && !begin_body(t)) return 0;
  if (!system::write_all(t.file.get(), std::string_view(data, bytes))) {
    t.failure = system::os_error(errno);
    return 0;
  }
  t.running += bytes;
  if (t.running - t.at_last_event > kProgressStep) {
    t.at_last_event = t.running;
    emit(*t.on_progress, t.running, t.total, kPhaseDownloading);
  }
  return bytes;
}

// A missing file counts as zero bytes, like one whose size cannot be read, and the attempt then
// asks for the whole model.
std::uint64_t current_length(const std::filesystem::path& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

// curl_easy_init would do the global set-up by itself, but that is not thread-safe in every
// libcurl build. The once flag makes simultaneous downloads into different directories wait for a
// single call.
void global_curl_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// Holds an exclusive lock on the model directory for the life of one download, so a second
// download (another thread or another instance) cannot write into the same partial file.
class DirectoryLock {
 public:
  // Empty on success, otherwise the reason the lock was not taken.
  std::optional<std::string> acquire(const std::filesystem::path& dir) {
    // An flock belongs to the open file description, so two threads that each open the directory
    // exclude one another just as two processes do. Close-on-exec keeps a child program from
    // inheriting the descriptor and holding the lock longer.
    fd_.reset(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd_.get() < 0) return system::os_error(errno);
    // LOCK_NB makes a lock held elsewhere fail at once instead of blocking the thread; only a call
    // interrupted by a signal is repeated.
    while (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno == EWOULDBLOCK) return std::string(kDownloadBusy);
      return system::os_error(errno);
    }
    return std::nullopt;
  }

 private:
  system::UniqueFd fd_;
};

}  // namespace

nlohmann::ordered_json to_json(const Progress& progress) {
  nlohmann::ordered_json out;
  out["received"] = progress.received;
  out["total"] = progress.total;
  out["phase"] = progress.phase;
  return out;
}

std::string http_status_text(long code, const std::string& server_reason) {
  std::string text = std::to_string(code);
  // The table comes first because HTTP/2 answers carry no phrase. A code such as 599 without a
  // phrase from either side stays a bare number.
  if (const char* reason = standard_reason(code)) {
    text += ' ';
    text += reason;
  } else if (!server_reason.empty()) {
    text += ' ';
    text += server_reason;
  }
  return text;
}

namespace {

std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// "bytes 100-199/5000" (or ".../*"): the first byte. Anything else reads as no range.
std::optional<std::uint64_t> content_range_start(std::string_view value) {
  value = trim_spaces(value);
  constexpr std::string_view kUnit = "bytes ";
  if (value.size() < kUnit.size() || !system::equals_ignoring_ascii_case(value.substr(0, kUnit.size()), kUnit)) {
    return std::nullopt;
  }
  value = trim_spaces(value.substr(kUnit.size()));
  std::uint64_t start = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), start);
  if (error != std::errc() || end == value.data() || end == value.data() + value.size() || *end != '-') {
    return std::nullopt;
  }
  return start;
}

}  // namespace

bool read_header_line(ResponseHead& head, std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

  if (line.starts_with("HTTP/")) {
    // "HTTP/1.1 206 Partial Content" or "HTTP/2 206": a new response begins (after a redirect
    // or an interim 1xx).
    head = ResponseHead{};
    auto sp = line.find(' ');
    if (sp != std::string_view::npos) {
      auto rest = line.substr(sp + 1);
      auto sp2 = rest.find(' ');
      auto digits = rest.substr(0, sp2);
      for (char c : digits) {
        if (c < '0' || c > '9') break;
        // "206" builds up as 2, 20, 206. "2000" passes 999 with its last digit and becomes 0, a
        // code that plan_body refuses.
        head.code = head.code * 10 + (c - '0');
        // A status has three digits; a longer number is no status (and must not overflow).
        if (head.code > 999) {
          head.code = 0;
          break;
        }
      }
      if (sp2 != std::string_view::npos) head.reason = std::string(rest.substr(sp2 + 1));
    }
    return false;
  }
  if (line.empty()) {
    // This also catches code 0, left by a status line that could not be understood.
    if (head.code < 200) return false;  // interim response
    // libcurl goes on to the new address after these answers, and the next status line resets the
    // head. Taking their headers as final would end the download with "302 Found". Without a
    // Location there is nowhere to go, so the answer is final.
    const bool followed_redirect = head.has_location && (head.code == 301 || head.code == 302 || head.code == 303 ||
                                                         head.code == 307 || head.code == 308);
    return !followed_redirect;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  auto name = line.substr(0, colon);
  // Only its presence matters, since libcurl works out the target itself.
  if (system::equals_ignoring_ascii_case(name, "location")) head.has_location = true;
  if (system::equals_ignoring_ascii_case(name, "content-range"))
    head.range_start = content_range_start(line.substr(colon + 1));
  return false;
}

BodyPlan plan_body(const ResponseHead& head, std::uint64_t offset, std::uint64_t total) {
  using Kind = BodyPlan::Kind;
  if (head.code == 206) {
    // The body goes where its Content-Range says it starts. Placed anywhere else it would
    // damage every byte after it; an answer that starts past the end would leave a hole.
    const std::uint64_t start = head.range_start.value_or(offset);
    // With offset 5000, a start of 4000 keeps 4000 bytes, 5000 keeps all of them and 6000 is
    // refused. A 206 without a readable range is taken to start at 5000, as requested.
    if (start <= offset) return {Kind::kWrite, start, {}};
    return {Kind::kRefuse, 0,
            "The model download answered with bytes from " + std::to_string(start) + " on instead of from " +
                std::to_string(offset)};
  }
  // Another success code, even in answer to a range request, means the body is the whole file from
  // its first byte, so no old bytes may stay in front of it.
  if (head.code >= 200 && head.code <= 299) return {Kind::kWrite, 0, {}};
  // Everything was already here (say, verification was cut short last time); the digest check
  // decides, and deletes the file if it is wrong, so a retry can never loop on 416.
  if (head.code == 416 && offset > 0 && offset >= total) return {Kind::kAlreadyComplete, 0, {}};
  return {Kind::kRefuse, 0, "The model download answered " + http_status_text(head.code, head.reason)};
}

std::string download_source(const Manifest& manifest) {
  const char* value = std::getenv("LUMISCRIBE_MODEL_URL");
  // The digest check in download_model applies to whichever address is chosen here.
  if (value != nullptr && system::is_valid_utf8(value)) return value;
  return manifest.url;
}

Status fetch_once(const std::string& source, const std::filesystem::path& partial, std::uint64_t total,
                  const ProgressFn& on_progress, std::chrono::seconds stall_limit) {
  if (source.starts_with("file://")) return make_error("file:// model sources are only allowed in development builds");

  Transfer t;
  t.partial = partial;
  // Measured anew for each attempt, so bytes that a failed attempt managed to append are not
  // fetched again.
  t.offset = current_length(partial);
  t.total = total;
  t.on_progress = &on_progress;

  global_curl_init();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return make_error("Could not reach the model download: cannot start the HTTP client");
  CURL* h = curl.get();
  char error_buffer[CURL_ERROR_SIZE] = {0};
  const std::string range = std::to_string(t.offset) + "-";

  curl_easy_setopt(h, CURLOPT_URL, source.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  // Keeps libcurl from using signals for its timeouts, which would be unsafe in a program with
  // several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Only the web protocols, also after redirects: the digest guards the content, but nothing
  // should make the program read local files or talk other protocols on a server's say-so.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "Lumiscribe");
  // Together these two options end a transfer that stays below 1 byte per second for stall_limit;
  // a slow one that keeps moving goes on.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(stall_limit.count()));
  // With 5000 bytes present the range is "5000-", from that offset to the end. An empty start
  // sends no range and expects a plain 200.
  if (t.offset > 0) curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());  // "Range: bytes=<offset>-"
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);

  CURLcode rc = curl_easy_perform(h);
  // A callback that returned 0 appears in rc only as a write error. The flags are therefore read
  // first; otherwise a complete file would look like a failure and our own message would be lost.
  if (t.already_complete) return ok_status();
  if (t.failure) return make_error(*t.failure);
  if (rc != CURLE_OK) {
    // libcurl may leave the buffer empty, in which case the general text for the code is used.
    std::string detail = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(rc);
    if (t.body_started) return make_error("The model download was interrupted: " + detail);
    return make_error("Could not reach the model download: " + detail);
  }
  // Headers always end before a successful transfer does; this only guards an odd server.
  if (!t.body_started && !begin_body(t)) {
    if (t.already_complete) return ok_status();
    return make_error(
        t.failure.value_or("The model download answered " + http_status_text(t.head.code, t.head.reason)));
  }
  // A write error can surface as late as the close. Caught here, it fails the attempt, so the loop
  // in download_model tries again.
  if (t.file.close_checked() != 0) return make_error(system::os_error(errno));
  return ok_status();
}

Result<std::string> sha256_file(const std::filesystem::path& path) {
  system::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return make_error(system::os_error(errno));
  std::unique_ptr<GChecksum, decltype(&g_checksum_free)> sum(g_checksum_new(G_CHECKSUM_SHA256), g_checksum_free);
  std::vector<unsigned char> buffer(kHashBuffer);
  for (;;) {
    // A read may return fewer bytes than asked for, so just n bytes are hashed and only 0 means
    // the end of the file.
    ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(system::os_error(errno));
    }
    if (n == 0) break;
    g_checksum_update(sum.get(), buffer.data(), n);
  }
  // The checksum owns this text and frees it on return, so it is copied.
  return std::string(g_checksum_get_string(sum.get()));
}

Result<ModelStatus> download_model(const ProgressFn& on_progress, const DownloadConfig& config) {
  const Manifest& m = config.model.manifest;
  // A SHA-256 has 64 hexadecimal digits. This comes first so that nothing is created or fetched
  // that could not be verified afterwards.
  if (m.sha256.size() != 64) {
    return make_error("This build has no model checksum, so the model cannot be verified. Update Lumiscribe.");
  }
  auto dir = model_dir(config.model);
  if (!dir) return Error{dir.error()};
  std::error_code ec;
  // Must come before the lock, which opens this directory. One that already exists is no error.
  std::filesystem::create_directories(*dir, ec);
  if (ec) return make_error(ec.message());

  DirectoryLock lock;
  // Held until the function returns, so hashing, rename and marker are covered as well as the
  // transfer.
  if (auto busy = lock.acquire(*dir)) return make_error(*busy);

  const auto partial = partial_path(*dir, m);
  const auto target = model_path(*dir, m);

  std::string last_error;
  bool fetched = false;
  for (int k = 0; k < kAttempts; ++k) {
    // The kind of failure makes no difference: a 404 is tried as often as a dropped connection.
    auto attempt = fetch_once(download_source(m), partial, m.size, on_progress, config.stall_limit);
    if (attempt) {
      fetched = true;
      break;
    }
    last_error = attempt.error();
    std::this_thread::sleep_for(config.backoff_base * (1 << k));
  }
  if (!fetched) return make_error(last_error);

  emit(on_progress, m.size, m.size, kPhaseVerifying);
  // The finished file is read back from disk because part of it may stem from an earlier attempt
  // or an earlier run.
  auto digest = sha256_file(partial);
  if (!digest) return Error{digest.error()};
  // This compares text, so the manifest has to hold lowercase digits. A mismatch is not retried
  // within this call.
  if (*digest != m.sha256) {
    std::filesystem::remove(partial, ec);
    return make_error("The download arrived damaged, so it was deleted. Try again.");
  }
  // Both names are in one directory, so the rename replaces an older model in a single step. The
  // marker has to come after it: written first, it could end up beside the older file if the
  // program stopped in between, and model_status would call that file ready.
  std::filesystem::rename(partial, target, ec);
  if (ec) return make_error(ec.message());
  if (auto marked = system::write_private_file(marker_path(*dir, m), m.sha256); !marked) {
    return make_error(marked.error());
  }
  emit(on_progress, m.size, m.size, kPhaseReady);
  // Read back from disk, so the answer follows the same rules as a later query.
  return model_status(config.model);
}

}  // namespace lumiscribe::llm
