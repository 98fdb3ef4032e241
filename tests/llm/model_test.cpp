/*
 * Checks how the model's manifest is parsed and how the state of a model directory is worked out
 * from it. The manifest tests compare the built-in text and its parsed form with literal values,
 * then give parse_manifest broken and odd texts. The status tests create small files in a
 * temporary directory, at the paths model_path, partial_path and marker_path give, and read the
 * state back through model_status. Real weights are not needed: a few bytes count as a ready model
 * once the marker holds the digest.
 */
#include "llm/model.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.hpp"

namespace lumiscribe::llm {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// Compared with the built-in manifest and also written into marker files below, so the marker
// tests follow when the model changes. The id, version, file name and size are repeated as
// literals in several tests.
constexpr const char* kShippedDigest = "3605803b982cb64aead44f6c1b2ae36e3acdb41d8e46c8a94c6533bc4c67e597";

TEST(Manifest, ShippedManifestPinsTheModel) {
  const Manifest m = manifest();
  EXPECT_EQ(m.id, "qwen3-4b-instruct-2507");
  EXPECT_EQ(m.version, "q4_k_m-1");
  EXPECT_EQ(m.file, "qwen3-4b-instruct-2507-q4_k_m.gguf");
  // The hub's address of one fixed revision: the file behind it never changes.
  EXPECT_EQ(m.url,
            "https://huggingface.co/unsloth/Qwen3-4B-Instruct-2507-GGUF/resolve/"
            "a06e946bb6b655725eafa393f4a9745d460374c9/Qwen3-4B-Instruct-2507-Q4_K_M.gguf");
  EXPECT_EQ(m.size, 2497281120ULL);
  EXPECT_EQ(m.sha256, kShippedDigest);
}

TEST(Manifest, ShippedTextKeepsItsKeyOrderAndIndentation) {
  const std::string text(manifest_text());
  // ordered_json keeps the keys in the order of the text. The plain json type would sort them, and
  // the list below could not show the order.
  auto doc = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (const auto& item : doc.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "version", "file", "url", "upstream", "license", "promptFormat",
                                            "size", "sha256"}));
  // The text must come back byte for byte, so the manifest needs two-space indentation and exactly
  // one newline at its end.
  EXPECT_EQ(doc.dump(2) + "\n", text);
  EXPECT_EQ(doc["license"], "Apache-2.0");
  EXPECT_EQ(doc["promptFormat"], "chatml");
  EXPECT_TRUE(doc["upstream"].get<std::string>().starts_with("https://huggingface.co/"));
}

TEST(Manifest, ParseRejectsBrokenManifests) {
  // Completes the rows whose fault lies before the url, so that each has one fault. It leaves out
  // the closing brace, which those rows add.
  const std::string good_tail = R"("url": "https://x/models/m.gguf", "size": 10, "sha256": "ab")";
  struct Case {
    std::string text;
    std::string error;
  };
  // A repeated key is an error even with two valid values: size 1 followed by size 2 is refused,
  // where a default nlohmann parse would keep one of them without a word.
  const std::vector<Case> cases = {
      {"not json", "the manifest is not valid JSON"},
      {"[1, 2]", "the manifest is not a JSON object"},
      {R"({"id": "a", "version": "b", "url": "u", "size": 1, "sha256": "s"})", "the manifest has no file"},
      {R"({"id": "a", "version": "b", "file": "m", "url": "u", "size": 1, "size": 2, "sha256": "s"})",
       "the manifest has key size twice"},
      {R"({"id": "a", "id": "b", "version": "b", "file": "m", )" + good_tail + "}", "the manifest has key id twice"},
      {R"({"id": 5, "version": "b", "file": "m", )" + good_tail + "}", "the manifest's id is not a string"},
      {R"({"id": "a", "version": "b", "file": "m", "url": "u", "size": -1, "sha256": "s"})",
       "the manifest's size is not an unsigned integer"},
      {R"({"id": "a", "version": "b", "file": "m", "url": "u", "size": "10", "sha256": "s"})",
       "the manifest's size is not an unsigned integer"},
      {R"({"id": "a", "version": "b", "file": "../m", )" + good_tail + "}",
       "the manifest's file is not a plain file name"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_manifest(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
}

TEST(Manifest, ParseIgnoresUnusedKeys) {
  // The license key stands twice on purpose: the check for repeated keys does not cover it, unlike
  // id or size above. The one-letter url and sha256 pass too, so parsing does not check their
  // form.
  auto parsed = parse_manifest(
      R"({"license": "x", "id": "a", "version": "b", "file": "m.gguf", "url": "u", "size": 10, "sha256": "s",
          "license": "dup is fine for unused keys"})");
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(parsed->file, "m.gguf");
  EXPECT_EQ(parsed->size, 10U);
}

// One row per arrangement of the three files in the model directory.
TEST(ModelStatus, StateFollowsTheFilesAndTheMarker) {
  const Manifest m = manifest();
  struct Case {
    const char* name;
    bool model;
    bool partial;
    // No value means no marker file. An empty string is a different case: it writes an empty file.
    std::optional<std::string> marker;
    const char* state;
  };
  const std::string digest = kShippedDigest;
  std::string upper = digest;
  // toupper is undefined for negative values other than EOF, so each char goes through unsigned
  // char first.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A marker counts when its text, trimmed at both ends, equals the digest exactly; upper case
  // does not match. A model with such a marker is ready even beside a partial file. Failing that,
  // a partial file gives partial, and without one the state is missing, even when the model file
  // is there.
  const std::vector<Case> cases = {
      {"empty directory", false, false, std::nullopt, kStateMissing},
      {"partial only", false, true, std::nullopt, kStatePartial},
      {"model without marker", true, false, std::nullopt, kStateMissing},
      {"model with marker", true, false, digest, kStateReady},
      {"marker with line end", true, false, digest + "\n", kStateReady},
      {"marker padded with spaces", true, false, "  " + digest + " \r\n", kStateReady},
      {"marker in upper case", true, false, upper, kStateMissing},
      {"marker for another file", true, false, std::string(64, '0'), kStateMissing},
      {"empty marker", true, false, std::string(), kStateMissing},
      {"model, partial and marker", true, true, digest, kStateReady},
      {"marker without model", false, false, digest, kStateMissing},
      {"marker without model, partial present", false, true, digest, kStatePartial},
      {"model without marker, partial present", true, true, std::nullopt, kStatePartial},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    // Seven bytes against a manifest size of 2497281120: the ready rows show that the status
    // neither measures nor hashes the model file.
    if (c.model) write_file(model_path(tmp.path(), m), "weights");
    if (c.partial) write_file(partial_path(tmp.path(), m), "wei");
    if (c.marker) write_file(marker_path(tmp.path(), m), *c.marker);
    auto status = model_status(ModelConfig{m, tmp.path()});
    ASSERT_TRUE(status.ok()) << c.name;
    EXPECT_EQ(status->state, c.state) << c.name;
    EXPECT_EQ(status->id, "qwen3-4b-instruct-2507") << c.name;
    EXPECT_EQ(status->version, "q4_k_m-1") << c.name;
    // The size comes from the manifest, so it is the same in rows without a model file.
    EXPECT_EQ(status->size, 2497281120ULL) << c.name;
    EXPECT_FALSE(status->error.has_value()) << c.name;
  }
}

TEST(ModelStatus, MissingDirectoryAndUnreadableMarkerAreNotErrors) {
  TempDir tmp;
  const Manifest m = manifest();
  auto absent = model_status(ModelConfig{m, tmp / "never-created"});
  ASSERT_TRUE(absent.ok());
  EXPECT_EQ(absent->state, kStateMissing);

  // A marker that cannot be read as a file (here a directory) counts as absent.
  write_file(model_path(tmp.path(), m), "weights");
  std::filesystem::create_directories(marker_path(tmp.path(), m));
  auto status = model_status(ModelConfig{m, tmp.path()});
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->state, kStateMissing);
}

TEST(ModelStatus, DefaultLocationIsUnderTheDataDirectory) {
  TempDir tmp;
  // The default directory follows XDG_DATA_HOME, so the test works in its own directory and not
  // among the user's models.
  ScopedEnv data("XDG_DATA_HOME", tmp.path().string());
  const auto expected_dir = tmp.path() / "app.lumiscribe" / "models";
  auto dir = model_dir();
  ASSERT_TRUE(dir.ok());
  EXPECT_EQ(*dir, expected_dir);
  auto marker = verified_marker(manifest());
  ASSERT_TRUE(marker.ok());
  EXPECT_EQ(*marker, expected_dir / "qwen3-4b-instruct-2507-q4_k_m.gguf.verified");

  // Without a config, model_status uses the built-in manifest and the default directory. The steps
  // below build on one another, so their order matters.
  ASSERT_EQ(model_status()->state, kStateMissing);
  write_file(expected_dir / "qwen3-4b-instruct-2507-q4_k_m.gguf.part", "x");
  EXPECT_EQ(model_status()->state, kStatePartial);
  write_file(expected_dir / "qwen3-4b-instruct-2507-q4_k_m.gguf", "x");
  write_file(*marker, kShippedDigest);
  EXPECT_EQ(model_status()->state, kStateReady);
  std::filesystem::remove(*marker);
  // The .part file from the first step is still there, so losing the marker leads back to partial
  // and not to missing.
  EXPECT_EQ(model_status()->state, kStatePartial);
}

TEST(ModelStatus, JsonHasTheFieldsInOrderWithNullError) {
  ModelStatus status{kStateReady, "qwen3-4b-instruct-2507", "q4_k_m-1", 2497281120ULL, std::nullopt};
  // The expected order is not alphabetical, so to_json has to return an ordered JSON type; the
  // plain one would put error first.
  EXPECT_EQ(to_json(status).dump(),
            R"({"state":"ready","id":"qwen3-4b-instruct-2507","version":"q4_k_m-1","size":2497281120,"error":null})");
  status.error = "oops";
  EXPECT_EQ(to_json(status)["error"], "oops");
}

}  // namespace
}  // namespace lumiscribe::llm
