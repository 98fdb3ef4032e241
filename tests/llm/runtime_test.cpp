// The runner with the real llama-completion that the build places beside the program, and a
// tiny real model written at test time: requests exactly as the page builds them.

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "llm/prompt_cache.hpp"
#include "llm/runner.hpp"
#include "system/process.hpp"
#include "test_support.hpp"

namespace lumiscribe::llm {
namespace {

using nlohmann::json;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

const std::filesystem::path kProgram = LLAMA_COMPLETION;

// Runs a helper script with Python; fails the test when it fails.
void python(const std::vector<std::string>& args) {
  system::ProcessSpec spec;
  spec.argv = {PYTHON};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  auto run = system::run_process(spec);
  ASSERT_TRUE(run.succeeded()) << args[0] << ": " << run.err;
}

LlamaRequest request(const std::string& name) {
  static const json all = json::parse(read_file(STRUCTURE_REQUESTS));
  const auto& r = all.at(name);
  return {r.at("prompt"), r.at("schema"), r.at("args").get<std::vector<std::string>>()};
}

// The page's clean-up of an answer: trimmed, the end marker cut off, trimmed again.
std::string cleaned(std::string text) {
  auto trim = [](std::string& s) {
    s.erase(0, s.find_first_not_of(" \t\r\n"));
    s.erase(s.find_last_not_of(" \t\r\n") + 1);
  };
  trim(text);
  if (text.ends_with("[end of text]")) text.resize(text.size() - std::string("[end of text]").size());
  trim(text);
  return text;
}

class RuntimeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    model_dir_ = new TempDir();
    python({WRITE_GGUF_MODEL, "tiny", (model_dir_->path() / "tiny.gguf").string()});
  }
  static void TearDownTestSuite() {
    delete model_dir_;
    model_dir_ = nullptr;
  }

  RuntimeTest() : program_("LUMISCRIBE_LLAMA_BIN", kProgram.string()), threads_("LUMISCRIBE_LLAMA_THREADS", "1") {
    use_model(read_file(model_dir_->path() / "tiny.gguf"));
    config_.work_dir = tmp_ / "work";
    config_.prompt_state_dir = tmp_ / "states";
  }

  // Installs model bytes as the ready model of a test manifest.
  void use_model(const std::string& bytes, const std::string& id = "tiny") {
    const std::string digest(64, id == "tiny" ? 'a' : 'b');
    config_.model.manifest = Manifest{id, "1", id + ".gguf", "https://x/" + id + ".gguf", bytes.size(), digest};
    config_.model.dir = tmp_ / "models";
    write_file(tmp_ / "models" / (id + ".gguf"), bytes);
    write_file(tmp_ / "models" / (id + ".gguf.verified"), digest);
  }

  [[nodiscard]] std::vector<std::filesystem::path> files_under(const std::filesystem::path& dir) const {
    std::vector<std::filesystem::path> out;
    if (!std::filesystem::exists(dir)) return out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
      if (entry.is_regular_file()) out.push_back(entry.path());
    }
    return out;
  }
  [[nodiscard]] std::vector<std::filesystem::path> states() const { return files_under(tmp_ / "states"); }

  void expect_conforms(const std::string& answer, const std::string& schema) {
    write_file(tmp_ / "schema.json", schema);
    write_file(tmp_ / "answer.json", cleaned(answer));
    python({CHECK_JSON_SCHEMA, (tmp_ / "schema.json").string(), (tmp_ / "answer.json").string()});
  }

  static TempDir* model_dir_;
  TempDir tmp_;
  ScopedEnv program_;
  ScopedEnv threads_;
  RunConfig config_;
};

TempDir* RuntimeTest::model_dir_ = nullptr;

TEST_F(RuntimeTest, AnswersThePagesRequestWithJsonThatConformsToItsSchema) {
  const auto note = request("note");
  auto answer = run_llama(note, config_);
  ASSERT_TRUE(answer.ok()) << answer.error();
  // The program ends its answer with its end marker and line feeds, which the page cuts off.
  EXPECT_NE(answer->find("[end of text]"), std::string::npos) << *answer;
  EXPECT_TRUE(answer->ends_with("\n")) << *answer;
  expect_conforms(*answer, note.schema);
  EXPECT_TRUE(files_under(tmp_ / "work").empty());
}

TEST_F(RuntimeTest, ThePrefixStateIsMadeOnceReadAfterwardsAndRemadeWhenItCannotBeRead) {
  const auto note = request("note");
  auto first = run_llama(note, config_);
  ASSERT_TRUE(first.ok()) << first.error();
  const auto made = states();
  ASSERT_EQ(made.size(), 1U) << "the first run keeps the prefix's state";
  const auto identity = file_identity(made[0]);

  // A request with other lines shares the prefix and answers as it would without the state.
  const auto longer = request("lines10");
  auto with_state = run_llama(longer, config_);
  ASSERT_TRUE(with_state.ok()) << with_state.error();
  EXPECT_EQ(states(), made);
  EXPECT_EQ(file_identity(made[0]), identity) << "runs only read the state";
  write_file(tmp_ / "blocker", "");
  auto stateless = config_;
  stateless.prompt_state_dir = tmp_ / "blocker" / "states";  // cannot be made: no state, no failure
  auto without_state = run_llama(longer, stateless);
  ASSERT_TRUE(without_state.ok()) << without_state.error();
  EXPECT_EQ(*with_state, *without_state);
  expect_conforms(*with_state, longer.schema);

  // The state is really read: a damaged one fails the run, which drops it; the next run makes it
  // afresh and answers again.
  write_file(made[0], read_file(made[0]).substr(0, 1000));
  auto damaged = run_llama(note, config_);
  ASSERT_FALSE(damaged.ok());
  EXPECT_EQ(damaged.error(),
            "The model runtime stopped: llama_completion: failed to load session file '" + made[0].string() + "'");
  EXPECT_TRUE(states().empty());
  auto again = run_llama(note, config_);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(states(), made);
  EXPECT_TRUE(files_under(tmp_ / "work").empty());
}

TEST_F(RuntimeTest, AStateBelongsToOneModelFileAndOneContextSize) {
  const auto note = request("note");
  ASSERT_TRUE(run_llama(note, config_).ok());
  const auto first = states();
  ASSERT_EQ(first.size(), 1U);

  // Another context size cannot use that state: it gets its own, which replaces the other.
  auto smaller = note;
  for (std::size_t i = 0; i + 1 < smaller.args.size(); ++i) {
    if (smaller.args[i] == "-c") smaller.args[i + 1] = "4096";
  }
  ASSERT_TRUE(run_llama(smaller, config_).ok());
  const auto second = states();
  ASSERT_EQ(second.size(), 1U);
  EXPECT_NE(second, first);

  // The same bytes under another model's name: a folder of its own, and the old one goes.
  use_model(read_file(model_dir_->path() / "tiny.gguf"), "other");
  auto answer = run_llama(note, config_);
  ASSERT_TRUE(answer.ok()) << answer.error();
  const auto third = states();
  ASSERT_EQ(third.size(), 1U);
  EXPECT_NE(third[0].parent_path(), second[0].parent_path());
}

TEST_F(RuntimeTest, RunsAtOnceShareOneStateAndLeaveNoTemporaryFiles) {
  const auto a = request("note");
  const auto b = request("lines10");
  Result<std::string> first = make_error("not run");
  Result<std::string> second = make_error("not run");
  std::thread ta([&] { first = run_llama(a, config_); });
  std::thread tb([&] { second = run_llama(b, config_); });
  ta.join();
  tb.join();
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(second.ok()) << second.error();
  expect_conforms(*first, a.schema);
  expect_conforms(*second, b.schema);
  const auto left = states();
  ASSERT_EQ(left.size(), 1U);
  EXPECT_EQ(left[0].extension(), ".state");
  EXPECT_TRUE(files_under(tmp_ / "work").empty());
}

TEST_F(RuntimeTest, ADamagedModelOrAnIncompleteRuntimeStopsWithACleanLastLine) {
  // The program alone, or without the processor-specific libraries ggml picks from at run time.
  const auto lonely = tmp_ / "lonely" / "llama-completion";
  std::filesystem::create_directories(lonely.parent_path());
  std::filesystem::copy_file(kProgram, lonely);
  const auto partial = tmp_ / "partial" / "llama-completion";
  std::filesystem::create_directories(partial.parent_path());
  for (const auto& entry : std::filesystem::directory_iterator(kProgram.parent_path())) {
    const auto name = entry.path().filename().string();
    if (name == "llama-completion" || (name.starts_with("lib") && !name.starts_with("libggml-cpu-"))) {
      std::filesystem::copy_file(entry.path(), partial.parent_path() / name);
    }
  }
  const std::string tiny = read_file(model_dir_->path() / "tiny.gguf");

  struct Case {
    const char* name;
    std::filesystem::path program;
    std::string model;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"model cut short", kProgram, tiny.substr(0, tiny.size() / 2),
       "The model runtime stopped: llama_completion: error: unable to create context"},
      {"not a model at all", kProgram, std::string(4096, 'G'),
       "The model runtime stopped: llama_completion: error: unable to create context"},
      {"program without its libraries", lonely, tiny,
       "The model runtime stopped: " + lonely.string() +
           ": error while loading shared libraries: libllama-common.so: cannot open shared object file: No such "
           "file or directory"},
      {"no CPU backend beside the program", partial, tiny,
       "The model runtime stopped: llama_completion: error: unable to create context"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv program("LUMISCRIBE_LLAMA_BIN", c.program.string());
    use_model(c.model);
    auto answer = run_llama(request("note"), config_);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), c.error);
    EXPECT_TRUE(files_under(tmp_ / "work").empty());
    EXPECT_TRUE(states().empty()) << "nothing is kept from a failed run";
  }
}

}  // namespace
}  // namespace lumiscribe::llm
