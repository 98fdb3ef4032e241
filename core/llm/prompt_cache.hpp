#pragma once
// The computed state of a prompt's fixed prefix, kept on disk so that runs skip computing it.
//
// Structuring prompts share everything before their input lines: system text, instructions and
// a worked example, about half of a request's tokens. The completion program computes that
// prefix once into a state file (its --prompt-cache); later runs only read it
// (--prompt-cache-ro) and compute just the rest. The file's name is a digest of everything its
// content depends on (model, program, context size, prefix text), so a change of any of them
// leads to a new file, and installing that removes the ones it replaces. States are written
// under a temporary name and renamed into place: a run never reads a half-written one.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/result.hpp"

namespace lumiscribe::llm {

// Below this, a second start of the program costs more than the kept state saves.
inline constexpr std::size_t kMinPrefixBytes = 1024;

// The prompt up to the line that opens its input lines (a line starting with "LINES ("), or
// nothing when there is no such line or the part before it is shorter than kMinPrefixBytes.
std::optional<std::string_view> fixed_prefix(std::string_view prompt);

// What a prefix state depends on besides the prefix itself.
struct PromptStateKey {
  // The manifest's id and digest: states are never shared between models.
  std::string model_id;
  std::string model_digest;
  std::string model_file;  // file_identity() of the model file
  std::string program;     // the program's path and file_identity()
  std::string context;     // the "-c" value of the runs; empty for the program's default
};

// "<size>:<modification time in ns>", or empty when the file cannot be examined.
std::string file_identity(const std::filesystem::path& path);

// The value of a flag in a vetted argument list (its last occurrence), or empty.
std::string flag_value(const std::vector<std::string>& args, std::string_view flag);

// root/<model folder>/<digest of key and prefix>.state
std::filesystem::path prompt_state_path(const std::filesystem::path& root, const PromptStateKey& key,
                                        std::string_view prefix);

// Renames a freshly written state into place, then removes what it replaces: the model's other
// states, other models' folders, and temporary files whose writing process is gone.
Status install_prompt_state(const std::filesystem::path& written, const std::filesystem::path& state);

}  // namespace lumiscribe::llm
