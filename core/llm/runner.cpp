#include "llm/runner.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "system/paths.hpp"
#include "system/process.hpp"

namespace lumiscribe::llm {

std::atomic<std::size_t> RUN_COUNTER{0};  // NOLINT(readability-identifier-naming)

namespace {

std::string os_error(int err) { return std::generic_category().message(err); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The work files hold captured text, so they are private to the user.
std::optional<std::string> write_private_file(const std::filesystem::path& path, const std::string& content) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return os_error(errno);
  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return os_error(err);
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return os_error(errno);
  return std::nullopt;
}

// Removes the run's work files, in the order they were written, when the run ends in any way.
class WorkFiles {
 public:
  WorkFiles() = default;
  WorkFiles(const WorkFiles&) = delete;
  WorkFiles& operator=(const WorkFiles&) = delete;
  ~WorkFiles() {
    std::error_code ignored;
    for (const auto& path : paths_) std::filesystem::remove(path, ignored);
  }
  void add(const std::filesystem::path& path) { paths_.push_back(path); }

 private:
  std::vector<std::filesystem::path> paths_;
};

}  // namespace

bool is_decimal_number(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return i == text.size();
}

Status validate_args(const std::vector<std::string>& args) {
  static constexpr std::array<std::string_view, 4> kWithValue = {"-s", "-n", "-c", "--temp"};
  static constexpr std::array<std::string_view, 4> kSwitches = {"-no-cnv", "--no-display-prompt", "--simple-io",
                                                                "--no-warmup"};
  auto in = [](const auto& list, const std::string& flag) {
    for (auto known : list) {
      if (flag == known) return true;
    }
    return false;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    if (in(kWithValue, flag)) {
      if (i + 1 == args.size()) return make_error("A flag is missing its value");
      const std::string& value = args[++i];
      if (!is_decimal_number(value)) return make_error("Flag value " + value + " is not a number");
    } else if (!in(kSwitches, flag)) {
      return make_error("Flag " + flag + " is not allowed");
    }
  }
  return ok_status();
}

Result<std::filesystem::path> llama_program() {
  const char* chosen = std::getenv("LUMISCRIBE_LLAMA_BIN");
  if (chosen != nullptr && system::lossy_utf8(chosen) == chosen) return std::filesystem::path(chosen);
  auto companion = system::companion_program("llama-completion");
  if (::access(companion.c_str(), X_OK) != 0) return make_error(companion.string() + ": " + os_error(errno));
  return companion;
}

std::string last_line(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  auto start = text.rfind('\n');
  std::string_view line = start == std::string_view::npos ? text : text.substr(start + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::string(line);
}

Result<std::string> run_llama(const LlamaRequest& request, const RunConfig& config) {
  // Nothing touches the disk before the flags and the model have been checked.
  if (auto valid = validate_args(request.args); !valid) return Error{valid.error()};
  auto status = model_status(config.model);
  if (!status) return Error{status.error()};
  if (status->state != kStateReady) return make_error("The on-device model is not installed yet.");

  auto dir = model_dir(config.model);
  if (!dir) return Error{dir.error()};
  const auto model = model_path(*dir, config.model.manifest);

  const auto work_dir = config.work_dir ? *config.work_dir : system::cache_dir() / "llama";
  std::error_code ec;
  std::filesystem::create_directories(work_dir, ec);
  if (ec) return make_error(ec.message());

  const auto n = RUN_COUNTER.fetch_add(1);
  const auto prompt_file = work_dir / system::temp_file_name("prompt", n, ".txt");
  const auto schema_file = work_dir / system::temp_file_name("schema", n, ".json");
  WorkFiles cleanup;
  cleanup.add(prompt_file);
  if (auto failed = write_private_file(prompt_file, request.prompt)) return make_error(*failed);
  cleanup.add(schema_file);
  if (auto failed = write_private_file(schema_file, request.schema)) return make_error(*failed);

  auto program = llama_program();
  if (!program) return make_error("The model runtime is missing: " + program.error());

  system::ProcessSpec child;
  child.argv = {program->string(),
                "-m",
                system::lossy_utf8(model.string()),
                "-f",
                system::lossy_utf8(prompt_file.string()),
                "-jf",
                system::lossy_utf8(schema_file.string())};
  child.argv.insert(child.argv.end(), request.args.begin(), request.args.end());
  child.timeout = config.time_limit;

  const auto run = system::run_process(child);
  if (!run.started) return make_error("cannot start the model runtime: " + os_error(run.spawn_errno));
  if (run.timed_out) return make_error("Structuring took too long and was stopped.");
  if (!run.exited || run.exit_code != 0) {
    return make_error("The model runtime stopped: " + last_line(system::lossy_utf8(run.err)));
  }
  return system::lossy_utf8(run.out);
}

}  // namespace lumiscribe::llm
