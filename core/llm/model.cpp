/*
 * Parses the embedded manifest, derives the paths of the model, its partial download and its
 * marker, and reports how far the model has come. The paths share one file name from the manifest,
 * so the downloader and the status query meet on the same files. model_status judges by those
 * files alone: nothing is remembered in memory, and the model is not hashed again, because the
 * marker's text stands for the check made after the download.
 */
#include "llm/model.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "llm/model_json.hpp"
#include "system/files.hpp"
#include "system/paths.hpp"

namespace lumiscribe::llm {
namespace {

using nlohmann::json;

// Text made only of white space gives an empty string. Both positions are inclusive, hence the +
// 1: " ab\n" has first 1 and last 2, so two characters remain.
std::string trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(kSpace);
  return std::string(text.substr(first, last - first + 1));
}

// The marker is tiny; anything that cannot be read as a whole (a folder, a permission
// problem) counts as no marker at all.
std::string read_text_or_empty(const std::filesystem::path& path) {
  auto text = system::read_file(path);
  return text ? std::move(text).value() : std::string();
}

// The file exists and is reachable (symbolic links followed).
bool metadata_readable(const std::filesystem::path& path) {
  // Only existence is tested, not the kind of file or the right to read it. A link whose target is
  // gone counts as absent.
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

std::string_view manifest_text() { return detail::kEmbeddedModelJson; }

Result<Manifest> parse_manifest(std::string_view text) {
  // nlohmann keeps the last of two equal keys silently; the callback sees every key.
  std::set<std::string> seen;
  std::string duplicate;
  auto note_keys = [&](int depth, json::parse_event_t event, json& parsed) {
    // Depth 1 is the outermost object; a key repeated inside a nested object is not noted.
    if (event == json::parse_event_t::key && depth == 1) {
      auto key = parsed.get<std::string>();
      if (!seen.insert(key).second && duplicate.empty()) duplicate = key;
    }
    // Returning false would drop the element from the document.
    return true;
  };
  json doc = json::parse(text.begin(), text.end(), note_keys, /*allow_exceptions=*/false);
  // With exceptions off, a syntax error gives a discarded value. It is tested first, or it would
  // be reported as a wrong type.
  if (doc.is_discarded()) return make_error("the manifest is not valid JSON");
  if (!doc.is_object()) return make_error("the manifest is not a JSON object");

  static constexpr const char* kUsed[] = {"id", "version", "file", "url", "size", "sha256"};
  for (const char* key : kUsed) {
    if (duplicate == key) return make_error(std::string("the manifest has key ") + key + " twice");
    // Presence is settled before the type checks because operator[] on this non-const document
    // would insert a null for a missing key.
    if (!doc.contains(key)) return make_error(std::string("the manifest has no ") + key);
  }
  for (const char* key : {"id", "version", "file", "url", "sha256"}) {
    if (!doc[key].is_string()) return make_error(std::string("the manifest's ") + key + " is not a string");
  }
  // The parser stores 5 as unsigned, but -5 as signed and 5.0 as floating point, so the last two
  // are refused.
  if (!doc["size"].is_number_unsigned()) return make_error("the manifest's size is not an unsigned integer");

  Manifest m;
  m.id = doc["id"].get<std::string>();
  m.version = doc["version"].get<std::string>();
  m.file = doc["file"].get<std::string>();
  m.url = doc["url"].get<std::string>();
  m.size = doc["size"].get<std::uint64_t>();
  m.sha256 = doc["sha256"].get<std::string>();
  // The name is joined to the model directory; it must not lead out of it.
  if (m.file.empty() || m.file == "." || m.file == ".." || m.file.find('/') != std::string::npos) {
    return make_error("the manifest's file is not a plain file name");
  }
  return m;
}

// Parses the text again on each call. A built-in manifest cannot be repaired at run time, so a bad
// one ends the process instead of becoming an error for callers to handle.
Manifest manifest() {
  auto parsed = parse_manifest(manifest_text());
  if (!parsed) {
    std::fputs("model.json is valid\n", stderr);
    std::abort();
  }
  return std::move(parsed).value();
}

Result<std::filesystem::path> model_dir() { return system::data_dir() / "models"; }

Result<std::filesystem::path> model_dir(const ModelConfig& config) {
  if (config.dir) return *config.dir;
  return model_dir();
}

std::filesystem::path model_path(const std::filesystem::path& dir, const Manifest& manifest) {
  return dir / manifest.file;
}

std::filesystem::path partial_path(const std::filesystem::path& dir, const Manifest& manifest) {
  return dir / (manifest.file + ".part");
}

std::filesystem::path marker_path(const std::filesystem::path& dir, const Manifest& manifest) {
  return dir / (manifest.file + ".verified");
}

Result<std::filesystem::path> verified_marker(const Manifest& manifest) {
  auto dir = model_dir();
  if (!dir) return Error{dir.error()};
  return marker_path(*dir, manifest);
}

Result<std::filesystem::path> verified_marker(const ModelConfig& config) {
  auto dir = model_dir(config);
  if (!dir) return Error{dir.error()};
  return marker_path(*dir, config.manifest);
}

nlohmann::ordered_json to_json(const ModelStatus& status) {
  nlohmann::ordered_json out;
  out["state"] = status.state;
  out["id"] = status.id;
  out["version"] = status.version;
  out["size"] = status.size;
  // Both branches are wrapped because the conditional operator needs a common type. An absent
  // error becomes null, so the key is present in every status.
  out["error"] = status.error ? nlohmann::ordered_json(*status.error) : nlohmann::ordered_json(nullptr);
  return out;
}

Result<ModelStatus> model_status() { return model_status(ModelConfig{}); }

Result<ModelStatus> model_status(const ModelConfig& config) {
  const Manifest& m = config.manifest;
  auto dir = model_dir(config);
  if (!dir) return Error{dir.error()};

  // Trimmed so that a line break at the end of the marker does not count as a difference.
  const std::string marker = trim(read_text_or_empty(marker_path(*dir, m)));
  // The marker must match the current manifest, so after a change of digest an older model under
  // the same file name is no longer ready.
  const bool verified = metadata_readable(model_path(*dir, m)) && marker == m.sha256;

  ModelStatus status;
  // A verified model wins over a leftover partial file. A model file without a matching marker
  // does not count at all: the state is then partial or missing, depending on the ".part" file.
  if (verified) {
    status.state = kStateReady;
  } else if (metadata_readable(partial_path(*dir, m))) {
    status.state = kStatePartial;
  } else {
    status.state = kStateMissing;
  }
  status.id = m.id;
  status.version = m.version;
  status.size = m.size;
  return status;
}

}  // namespace lumiscribe::llm
