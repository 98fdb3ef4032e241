#pragma once
// The one language model the program uses: its compiled-in manifest, where its files live,
// and whether it is missing, partly downloaded or ready.
//
// Readiness rests on the verified marker, never on the model file alone: the download writes
// the marker only after the digest matched, so a model file without it is not trusted.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "system/result.hpp"

namespace lumiscribe::llm {

struct Manifest {
  std::string id;
  std::string version;
  std::string file;  // a bare file name inside the model directory
  std::string url;   // download source
  std::uint64_t size = 0;
  std::string sha256;  // 64 lowercase hexadecimal characters
};

// The manifest text compiled into the program (model.json).
std::string_view manifest_text();

// Parses a manifest text. The six used keys are required, typed and may appear only once;
// other keys are ignored.
Result<Manifest> parse_manifest(std::string_view text);

// The compiled-in manifest, parsed afresh on every call. A manifest that does not parse is a
// build defect: the program stops with "model.json is valid".
Manifest manifest();

// Which manifest to use and where its files live. The defaults are the shipped values; tests
// point them at their own fixture and folder.
struct ModelConfig {
  Manifest manifest = llm::manifest();
  std::optional<std::filesystem::path> dir;  // unset: model_dir()
};

// data_dir()/"models".
Result<std::filesystem::path> model_dir();
Result<std::filesystem::path> model_dir(const ModelConfig& config);

// The three files of the model, all in the model directory.
std::filesystem::path model_path(const std::filesystem::path& dir, const Manifest& manifest);
std::filesystem::path partial_path(const std::filesystem::path& dir, const Manifest& manifest);
std::filesystem::path marker_path(const std::filesystem::path& dir, const Manifest& manifest);

Result<std::filesystem::path> verified_marker(const Manifest& manifest);
Result<std::filesystem::path> verified_marker(const ModelConfig& config);

inline constexpr const char* kStateMissing = "missing";
inline constexpr const char* kStatePartial = "partial";
inline constexpr const char* kStateReady = "ready";

struct ModelStatus {
  std::string state;  // kStateMissing, kStatePartial or kStateReady
  std::string id;
  std::string version;
  std::uint64_t size = 0;
  std::optional<std::string> error;  // always empty here; part of the answer's shape

  bool operator==(const ModelStatus&) const = default;
};

// {"state", "id", "version", "size", "error"} in that order; error is null when unset.
nlohmann::ordered_json to_json(const ModelStatus& status);

// Read from the file system on every call; safe while a download is writing the partial file.
Result<ModelStatus> model_status();
Result<ModelStatus> model_status(const ModelConfig& config);

}  // namespace lumiscribe::llm
