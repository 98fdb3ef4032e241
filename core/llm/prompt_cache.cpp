/*
 * Finds the reusable start of a prompt, names the file that holds its computed state and puts a
 * newly made state in place. A caller cuts the prefix first, fills a key from file identities and
 * flag values, asks for the path, and installs only once the temporary file is completely written.
 * Nothing is remembered between calls: whether a kept state still fits is decided by its file name
 * alone.
 */
#include "llm/prompt_cache.hpp"

#include <glib.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>

namespace lumiscribe::llm {

namespace {

constexpr std::string_view kInputHeader = "LINES (";
constexpr std::string_view kStateSuffix = ".state";
constexpr std::string_view kTempMarker = ".state.tmp-";
// Bumped when what goes into a state's name changes meaning.
constexpr std::string_view kLayout = "prompt-state-1";

// GLib returns a newly allocated string; it is copied into the result before the smart pointer
// frees it.
std::string sha256_hex(std::string_view data) {
  std::unique_ptr<gchar, decltype(&g_free)> hex(
      g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(data.data()), data.size()),
      g_free);
  return hex.get();
}

// A temporary state of a process that no longer runs: left by a crash or a kill, never renamed.
bool abandoned_temp(const std::string& name) {
  // In "ab.state.tmp-412-7" the digits start behind the marker and strtol stops at the next "-",
  // giving process 412.
  auto at = name.find(kTempMarker);
  if (at == std::string::npos) return false;
  const char* digits = name.c_str() + at + kTempMarker.size();
  char* end = nullptr;
  const long pid = std::strtol(digits, &end, 10);
  // Zero and negative numbers must be refused, since kill would take them as process groups.
  if (end == digits || *end != '-' || pid <= 0) return false;
  // Signal 0 only asks whether the process exists. A failure for lack of permission means it does,
  // so only ESRCH counts as gone.
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

std::optional<std::string_view> fixed_prefix(std::string_view prompt) {
  std::size_t end = std::string_view::npos;
  if (prompt.starts_with(kInputHeader)) {
    // A prompt that opens with its input lines has an empty prefix, which the length check below
    // turns into no prefix.
    end = 0;
  } else if (auto at = prompt.find("\n" + std::string(kInputHeader)); at != std::string_view::npos) {
    // The newline stays in the prefix, so the remainder starts exactly at "LINES (". The result is
    // a view into the caller's prompt and must not outlive it.
    end = at + 1;
  }
  if (end == std::string_view::npos || end < kMinPrefixBytes) return std::nullopt;
  return prompt.substr(0, end);
}

std::string file_identity(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "";
  const long long mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec;
  return std::to_string(st.st_size) + ":" + std::to_string(mtime_ns);
}

std::string flag_value(const std::vector<std::string>& args, std::string_view flag) {
  std::string value;
  // Comparing i + 1 with the size skips a flag in last place, which has no value, and also holds
  // for an empty list.
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == flag) value = args[i + 1];
  }
  return value;
}

std::filesystem::path prompt_state_path(const std::filesystem::path& root, const PromptStateKey& key,
                                        std::string_view prefix) {
  // The folder depends on id and digest alone, so states for other programs or context sizes of
  // one model lie side by side, where installing can find them.
  const std::string model = sha256_hex(key.model_id + '\n' + key.model_digest).substr(0, 16);
  std::string material(kLayout);
  for (const auto* part : {&key.model_id, &key.model_digest, &key.model_file, &key.program, &key.context}) {
    // Each part carries its length so that different keys cannot join to the same text: "ab" and
    // "c" give "2:ab" and "1:c", while "a" and "bc" give "1:a" and "2:bc".
    material += '\n' + std::to_string(part->size()) + ':' + *part;
  }
  material += '\n';
  material += prefix;
  return root / model / (sha256_hex(material).substr(0, 32) + std::string(kStateSuffix));
}

Status install_prompt_state(const std::filesystem::path& written, const std::filesystem::path& state) {
  std::error_code ec;
  // Renaming comes first: if it fails, the older states are still there.
  std::filesystem::rename(written, state, ec);
  if (ec) return make_error(ec.message());

  // Clean-up is best effort: a file that cannot be removed only costs disk space.
  const auto model_dir = state.parent_path();
  // Every other folder beside this model's is deleted with its contents, so the root must hold
  // nothing but state folders.
  for (const auto& entry : std::filesystem::directory_iterator(model_dir.parent_path(), ec)) {
    if (entry.path() != model_dir && entry.is_directory(ec)) std::filesystem::remove_all(entry.path(), ec);
  }
  for (const auto& entry : std::filesystem::directory_iterator(model_dir, ec)) {
    const auto name = entry.path().filename().string();
    const bool other_state = name.ends_with(kStateSuffix) && entry.path() != state;
    // A temporary file whose process still runs is kept, because that run may be writing it.
    if (other_state || abandoned_temp(name)) std::filesystem::remove(entry.path(), ec);
  }
  return ok_status();
}

}  // namespace lumiscribe::llm
