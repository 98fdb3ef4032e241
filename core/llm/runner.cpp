#include "llm/runner.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

#include "system/files.hpp"
#include "system/paths.hpp"
#include "system/process.hpp"
#include "system/text.hpp"

namespace lumiscribe::llm {

std::atomic<std::size_t> RUN_COUNTER{0};  // NOLINT(readability-identifier-naming)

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
      if (!system::is_decimal_number(value)) return make_error("Flag value " + value + " is not a number");
    } else if (!in(kSwitches, flag)) {
      return make_error("Flag " + flag + " is not allowed");
    }
  }
  return ok_status();
}

Result<std::filesystem::path> llama_program() {
  const char* chosen = std::getenv("LUMISCRIBE_LLAMA_BIN");
  if (chosen != nullptr && system::is_valid_utf8(chosen)) return std::filesystem::path(chosen);
  auto companion = system::companion_program("llama-completion");
  if (::access(companion.c_str(), X_OK) != 0) return make_error(companion.string() + ": " + system::os_error(errno));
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
  if (auto made = system::make_folder(work_dir); !made) return make_error(made.error());

  const auto n = RUN_COUNTER.fetch_add(1);
  // Both files hold captured text; they are private and go when the run ends in any way.
  auto prompt_file = system::WorkFile::write(work_dir / system::temp_file_name("prompt", n, ".txt"), request.prompt);
  if (!prompt_file) return make_error(prompt_file.error());
  auto schema_file = system::WorkFile::write(work_dir / system::temp_file_name("schema", n, ".json"), request.schema);
  if (!schema_file) return make_error(schema_file.error());

  auto program = llama_program();
  if (!program) return make_error("The model runtime is missing: " + program.error());

  system::ProcessSpec child;
  child.argv = {program->string(),
                "-m",
                system::lossy_utf8(model.string()),
                "-f",
                system::lossy_utf8(prompt_file->path().string()),
                "-jf",
                system::lossy_utf8(schema_file->path().string())};
  child.argv.insert(child.argv.end(), request.args.begin(), request.args.end());
  child.timeout = config.time_limit;

  const auto run = system::run_process(child);
  if (!run.started) return make_error("cannot start the model runtime: " + system::os_error(run.spawn_errno));
  if (run.timed_out) return make_error("Structuring took too long and was stopped.");
  if (!run.exited || run.exit_code != 0) {
    return make_error("The model runtime stopped: " + last_line(system::lossy_utf8(run.err)));
  }
  return system::lossy_utf8(run.out);
}

}  // namespace lumiscribe::llm
