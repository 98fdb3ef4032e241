#pragma once
// Runs the llama.cpp completion program once on a prompt under a JSON schema. The prompt and
// schema travel in two work files in the cache directory, which are deleted after the run
// whatever its outcome. A prompt with a long fixed prefix (see prompt_cache.hpp) has that
// prefix's computed state made once and read by every later run; the time limit covers both.
// Blocking: call it from a worker thread, never from the GTK main loop.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "llm/model.hpp"
#include "system/result.hpp"

namespace lumiscribe::llm {

// Keeps the work files of overlapping runs apart; bumped once per run that writes its files.
extern std::atomic<std::size_t> RUN_COUNTER;  // NOLINT(readability-identifier-naming)

struct LlamaRequest {
  std::string prompt;             // already in the model's chat template
  std::string schema;             // JSON schema text, handed over unparsed
  std::vector<std::string> args;  // vetted by validate_args
};

inline constexpr std::chrono::milliseconds kLlamaTimeLimit{180'000};

// How long one run may take: LUMISCRIBE_LLAMA_TIME_LIMIT seconds when it is a positive whole
// number (a slow machine may need longer), else kLlamaTimeLimit.
std::chrono::milliseconds llama_time_limit();

struct RunConfig {
  ModelConfig model;
  std::optional<std::filesystem::path> work_dir;          // unset: cache_dir()/"llama"
  std::optional<std::filesystem::path> prompt_state_dir;  // unset: cache_dir()/"prompt-states"
  std::chrono::milliseconds time_limit = llama_time_limit();
};

// Only sampling flags known to be harmless may reach the program: nothing that names a file
// or changes what it loads.
Status validate_args(const std::vector<std::string>& args);

// The completion program: LUMISCRIBE_LLAMA_BIN when set to valid UTF-8, else "llama-completion"
// beside the executable. The error is the lookup failure (without the user-facing prefix).
Result<std::filesystem::path> llama_program();

// Threads the program computes with: LUMISCRIBE_LLAMA_THREADS when it is a positive whole
// number, else the physical cores this process may run on. Its busy-waiting threads make more
// threads than cores (hyper-threads included) slower, not faster.
unsigned llama_threads();

// Distinct cores among these logical CPUs, from the topology under cpu_root (as in
// /sys/devices/system/cpu); 0 when none can be read.
unsigned physical_cores(const std::filesystem::path& cpu_root, const std::vector<unsigned>& cpus);

// Set in the program's environment, which llama.cpp reads for its flags: the threads, and log
// lines without prefix or time stamp so that the last line of standard error is a plain message.
std::vector<std::pair<std::string, std::string>> llama_environment();

// The last line of a program's output, lines ending at "\n" with a trailing "\r" dropped; a
// final line end does not start another line. Empty when there is no line.
std::string last_line(std::string_view text);

// Answers the program's standard output unchanged (invalid UTF-8 replaced), or the error text.
Result<std::string> run_llama(const LlamaRequest& request, const RunConfig& config = {});

}  // namespace lumiscribe::llm
