#pragma once
// Runs the llama.cpp completion program once on a prompt under a JSON schema. The prompt and
// schema travel in two work files in the cache directory, which are deleted after the run
// whatever its outcome. Blocking: call it from a worker thread, never from the GTK main loop.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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

struct RunConfig {
  ModelConfig model;
  std::optional<std::filesystem::path> work_dir;  // unset: cache_dir()/"llama"
  std::chrono::milliseconds time_limit = kLlamaTimeLimit;
};

// Only sampling flags known to be harmless may reach the program: nothing that names a file
// or changes what it loads.
Status validate_args(const std::vector<std::string>& args);

// The completion program: LUMISCRIBE_LLAMA_BIN when set to valid UTF-8, else "llama-completion"
// beside the executable. The error is the lookup failure (without the user-facing prefix).
Result<std::filesystem::path> llama_program();

// The last line of a program's output, lines ending at "\n" with a trailing "\r" dropped; a
// final line end does not start another line. Empty when there is no line.
std::string last_line(std::string_view text);

// Answers the program's standard output unchanged (invalid UTF-8 replaced), or the error text.
Result<std::string> run_llama(const LlamaRequest& request, const RunConfig& config = {});

}  // namespace lumiscribe::llm
