/*
 * Answers one request by running an external completion program. run_llama checks flags and model,
 * writes the prompt and schema to work files, obtains a kept state for the prompt's start where
 * there is one, then starts the program and returns what it printed. Making a missing state starts
 * the same program an extra time beforehand, with the same environment and against the same
 * deadline. The run counter is the only memory shared between calls; it keeps their file names
 * apart.
 */
#include "llm/runner.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <set>
#include <system_error>
#include <thread>

#include "llm/prompt_cache.hpp"
#include "system/files.hpp"
#include "system/paths.hpp"
#include "system/process.hpp"
#include "system/text.hpp"

namespace lumiscribe::llm {

std::atomic<std::size_t> RUN_COUNTER{0};  // NOLINT(readability-identifier-naming)

namespace {

using Clock = std::chrono::steady_clock;
using Environment = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kTooLong = "Structuring took too long and was stopped.";

// Rounds down to whole milliseconds and never goes below 1, so a deadline that has already passed
// still gives the child a positive timeout.
std::chrono::milliseconds time_left(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return std::max(left, std::chrono::milliseconds{1});
}

// Lists the logical CPUs the calling thread may be scheduled on. The list is empty when the system
// call fails, which llama_threads answers with its fallback.
std::vector<unsigned> usable_cpus() {
  std::vector<unsigned> cpus;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    for (unsigned cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    }
  }
  return cpus;
}

struct PreparedState {
  std::optional<std::filesystem::path> path;  // unset: the run goes without a kept state
  // Kept apart from an unset path because run_llama gives up on a timeout, but carries on without
  // a state after other failures in preparing one.
  bool timed_out = false;
};

// Makes the kept state of the prompt's fixed prefix unless it exists: the program computes the
// prefix alone (one token is predicted, as it saves the state only while predicting) into a
// temporary file, which is then renamed into place. Any failure here only means the run
// computes the whole prompt itself, as it would without a kept state.
PreparedState prepare_prompt_state(const std::filesystem::path& program, const std::filesystem::path& model,
                                   const LlamaRequest& request, const RunConfig& config,
                                   const std::filesystem::path& prefix_file, std::string_view prefix, std::size_t n,
                                   const Environment& environment, Clock::time_point deadline) {
  const auto root = config.prompt_state_dir ? *config.prompt_state_dir : system::cache_dir() / "prompt-states";
  // The state is made with the context size of the real run and is also named after it, so a
  // request with another "-c" gets its own file.
  const std::string context = flag_value(request.args, "-c");
  const PromptStateKey key{config.model.manifest.id, config.model.manifest.sha256, file_identity(model),
                           program.string() + '\n' + file_identity(program), context};
  auto state = prompt_state_path(root, key, prefix);
  std::error_code ec;
  // On failure file_size returns the largest possible number, which would pass the first test; the
  // error code has to be checked too. An empty file counts as no state.
  if (std::filesystem::file_size(state, ec) > 0 && !ec) return {state};

  std::filesystem::create_directories(state.parent_path(), ec);
  if (ec) return {};
  // Written in the folder of the final file, so the rename stays within one file system. The
  // ".tmp" ending of the stem produces the marker by which install_prompt_state recognises
  // abandoned files.
  const auto written = state.parent_path() / system::temp_file_name(state.filename().string() + ".tmp", n, "");
  system::ProcessSpec child;
  child.argv = {program.string(),
                "-m",
                system::lossy_utf8(model.string()),
                "-f",
                system::lossy_utf8(prefix_file.string()),
                "--prompt-cache",
                system::lossy_utf8(written.string()),
                "-n",
                "1"};
  if (!context.empty()) child.argv.insert(child.argv.end(), {"-c", context});
  child.argv.insert(child.argv.end(), {"-no-cnv", "--no-display-prompt", "--simple-io", "--no-warmup"});
  child.env = environment;
  // Taken just before the start, so time already spent is deducted.
  child.timeout = time_left(deadline);
  const auto run = system::run_process(child);
  PreparedState prepared;
  prepared.timed_out = run.timed_out;
  // A clean exit alone is not enough: the program must also have left a file with content, and the
  // rename must succeed, before the path is handed on.
  if (run.succeeded() && std::filesystem::file_size(written, ec) > 0 && !ec &&
      install_prompt_state(written, state).ok()) {
    prepared.path = state;
  }
  // After a successful rename nothing is left under this name and the call does nothing; otherwise
  // it clears away the partial file.
  std::filesystem::remove(written, ec);
  return prepared;
}

}  // namespace

unsigned physical_cores(const std::filesystem::path& cpu_root, const std::vector<unsigned>& cpus) {
  // Logical CPUs of one core share the same sibling list.
  std::set<std::string> cores;
  // If CPUs 0 and 4 both read "0,4" and CPUs 1 and 5 both read "1,5", the set ends with two
  // entries, so four logical CPUs count as two cores.
  for (unsigned cpu : cpus) {
    const auto topology = cpu_root / ("cpu" + std::to_string(cpu)) / "topology";
    // The two names are alternatives for the same list. The first that yields text is used and
    // ends the search, so one CPU never adds two entries; a CPU with neither adds none.
    for (const char* name : {"core_cpus_list", "thread_siblings_list"}) {
      std::ifstream in(topology / name);
      std::string siblings;
      if (in && std::getline(in, siblings) && !siblings.empty()) {
        cores.insert(siblings);
        break;
      }
    }
  }
  return static_cast<unsigned>(cores.size());
}

unsigned llama_threads() {
  if (const char* chosen = std::getenv("LUMISCRIBE_LLAMA_THREADS"); chosen != nullptr) {
    std::string_view text(chosen);
    unsigned threads = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), threads);
    // The whole text must be a number: "8" is taken, while "8x", "-2", "0" and values too large
    // for the type fall through to detection.
    if (error == std::errc{} && end == text.data() + text.size() && threads > 0) return threads;
  }
  const auto cpus = usable_cpus();
  if (unsigned cores = physical_cores("/sys/devices/system/cpu", cpus); cores > 0) return cores;
  // Without topology data each usable logical CPU counts as a core. hardware_concurrency may
  // return 0, hence the lower bound of 1.
  return std::max(1U, static_cast<unsigned>(cpus.empty() ? std::thread::hardware_concurrency() : cpus.size()));
}

std::chrono::milliseconds llama_time_limit() {
  if (const char* chosen = std::getenv("LUMISCRIBE_LLAMA_TIME_LIMIT"); chosen != nullptr) {
    std::string_view text(chosen);
    unsigned seconds = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // Accepted on the same terms as the thread count: "300" gives 300,000 ms, while "5m" or "0"
    // leaves the built-in limit in force.
    if (error == std::errc{} && end == text.data() + text.size() && seconds > 0) {
      return std::chrono::seconds(seconds);
    }
  }
  return kLlamaTimeLimit;
}

Environment llama_environment() {
  return {{"LLAMA_ARG_THREADS", std::to_string(llama_threads())},
          {"LLAMA_ARG_LOG_PREFIX", "0"},
          {"LLAMA_ARG_LOG_TIMESTAMPS", "0"}};
}

// Walks the list once, treating each entry as a flag unless the flag before it took it as a value.
// {"-n", "256", "--simple-io"} passes, {"-n"} lacks its value, and a lone "256" is refused as an
// unknown flag. An empty list passes.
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
      // Advancing the index here consumes the value, so the loop does not go on to judge it as a
      // flag.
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
  // A path from the variable is returned without the execute check made for the companion program;
  // if it cannot be started, run_llama reports that when it starts the child.
  if (chosen != nullptr && system::is_valid_utf8(chosen)) return std::filesystem::path(chosen);
  auto companion = system::companion_program("llama-completion");
  if (::access(companion.c_str(), X_OK) != 0) return make_error(companion.string() + ": " + system::os_error(errno));
  return companion;
}

// Only one final newline is removed: "a\nb\r\n" gives "b", but "a\n\n" gives an empty line.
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

  // One number serves all files of this run: prompt, schema, prefix and temporary state.
  const auto n = RUN_COUNTER.fetch_add(1);
  // The work files hold captured text; they are private and go when the run ends in any way.
  auto prompt_file = system::WorkFile::write(work_dir / system::temp_file_name("prompt", n, ".txt"), request.prompt);
  if (!prompt_file) return make_error(prompt_file.error());
  auto schema_file = system::WorkFile::write(work_dir / system::temp_file_name("schema", n, ".json"), request.schema);
  if (!schema_file) return make_error(schema_file.error());

  auto program = llama_program();
  if (!program) return make_error("The model runtime is missing: " + program.error());

  // The time limit covers making the prefix state as well as the run itself.
  const auto deadline = Clock::now() + config.time_limit;
  const auto environment = llama_environment();
  std::optional<std::filesystem::path> state;
  if (auto prefix = fixed_prefix(request.prompt)) {
    // This file lives only inside the block: the real run reads the whole prompt and no longer
    // needs it.
    auto prefix_file = system::WorkFile::write(work_dir / system::temp_file_name("prefix", n, ".txt"), *prefix);
    if (!prefix_file) return make_error(prefix_file.error());
    auto prepared =
        prepare_prompt_state(*program, model, request, config, prefix_file->path(), *prefix, n, environment, deadline);
    // The shared limit is spent, so starting the real run would be pointless.
    if (prepared.timed_out) return make_error(kTooLong);
    state = prepared.path;
  }

  system::ProcessSpec child;
  child.argv = {program->string(),
                "-m",
                system::lossy_utf8(model.string()),
                "-f",
                system::lossy_utf8(prompt_file->path().string()),
                "-jf",
                system::lossy_utf8(schema_file->path().string())};
  // The request's flags are appended unchanged, which is why validate_args has to run first.
  child.argv.insert(child.argv.end(), request.args.begin(), request.args.end());
  if (state) {
    // The read-only switch keeps this run from writing to the state, which other runs may be
    // reading at the same time.
    child.argv.insert(child.argv.end(), {"--prompt-cache", system::lossy_utf8(state->string()), "--prompt-cache-ro"});
  }
  child.env = environment;
  child.timeout = time_left(deadline);

  const auto run = system::run_process(child);
  // The order of these checks decides the message: a child that never started has no exit to
  // examine, and one stopped for time should be reported as such and not as a failed exit.
  if (!run.started) return make_error("cannot start the model runtime: " + system::os_error(run.spawn_errno));
  if (run.timed_out) return make_error(kTooLong);
  if (!run.exited || run.exit_code != 0) {
    const auto line = last_line(system::lossy_utf8(run.err));
    // A state the program cannot read is dropped, so the next run makes it afresh.
    if (state && line.find(system::lossy_utf8(state->string())) != std::string::npos) {
      std::error_code ignored;
      std::filesystem::remove(*state, ignored);
    }
    return make_error("The model runtime stopped: " + line);
  }
  return system::lossy_utf8(run.out);
}

}  // namespace lumiscribe::llm
