#include "llm/runner.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <system_error>
#include <thread>

#include "llm/prompt_cache.hpp"
#include "system/paths.hpp"
#include "test_support.hpp"

namespace lumiscribe::llm {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// Four flags with a value, then four switches without one. All are on the allow list, so a request
// with them passes the argument check.
const std::vector<std::string> kDefaultArgs = {"--temp",      "0",          "-s",   "1",       "-n",
                                               "2048",        "-c",         "8192", "-no-cnv", "--no-display-prompt",
                                               "--simple-io", "--no-warmup"};

TEST(ValidateArgs, AllowListTable) {
  struct Case {
    std::vector<std::string> args;
    std::string error;  // empty: valid
  };
  // Only the form of a value is checked, not its range or whether it suits the flag: .5 passes for
  // -n. Hex and nan are refused although strtod would accept them. A word where a flag is expected
  // is treated as a flag, hence the message about "Flag 1".
  const std::vector<Case> cases = {
      {{}, ""},
      {kDefaultArgs, ""},
      {{"--temp", "0.2", "-no-cnv"}, ""},
      {{"-s", "-1"}, ""},  // a numeric value may start with a dash
      {{"--temp", "1e-3", "-c", "+8192", "-n", ".5"}, ""},
      {{"-n"}, "A flag is missing its value"},
      {{"-no-cnv", "-c", "8192", "--temp"}, "A flag is missing its value"},
      {{"-n", "many"}, "Flag value many is not a number"},
      {{"-n", ""}, "Flag value  is not a number"},
      {{"-n", "0x10"}, "Flag value 0x10 is not a number"},
      {{"--temp", "nan"}, "Flag value nan is not a number"},
      {{"-s", "1", "--grammar-file", "/etc/passwd"}, "Flag --grammar-file is not allowed"},
      {{"-m", "other.gguf"}, "Flag -m is not allowed"},
      {{"-S", "1"}, "Flag -S is not allowed"},          // matching is case-sensitive
      {{"--simple-io", "1"}, "Flag 1 is not allowed"},  // switches take no value
  };
  for (const auto& c : cases) {
    auto status = validate_args(c.args);
    std::string joined;
    // The brackets make an empty argument visible in a failure message: -n with an empty value
    // shows as [-n][].
    for (const auto& a : c.args) joined += "[" + a + "]";
    if (c.error.empty()) {
      EXPECT_TRUE(status.ok()) << joined << ": " << status.error();
    } else {
      ASSERT_FALSE(status.ok()) << joined;
      EXPECT_EQ(status.error(), c.error) << joined;
    }
  }
}

TEST(LastLine, TakesTheFinalLineWithoutItsEnding) {
  EXPECT_EQ(last_line(""), "");
  EXPECT_EQ(last_line("one"), "one");
  EXPECT_EQ(last_line("first\nsecond\n"), "second");
  EXPECT_EQ(last_line("first\r\nsecond\r\n"), "second");
  EXPECT_EQ(last_line("first\nsecond"), "second");
  // One final newline belongs to the line before it. The second leaves an empty last line, and the
  // search does not go back to "first".
  EXPECT_EQ(last_line("first\n\n"), "");
}

// "<id>\t<x>,<y>,<h>\t<text>" lines under the header the structuring prompt uses.
std::string structuring_prompt(const std::vector<std::string>& texts,
                               const std::string& instructions = "You group lines of text.") {
  // fixed_prefix looks for "LINES (" at the start of a line, so the chat frame and the
  // instructions before it form the prefix. The default instructions are short; tests about the
  // state pass kLongInstructions. At least one text is needed, because size() - 1 would wrap
  // around on an empty list.
  std::string user = instructions + "\n\nLINES (" + std::to_string(texts.size()) + " lines, ids 0 to " +
                     std::to_string(texts.size() - 1) + ", each used exactly once):\n";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    user += std::to_string(i) + "\t0.050," + std::to_string(0.1 * static_cast<double>(i)).substr(0, 5) + ",0.030\t" +
            texts[i] + "\n";
  }
  user += "\nJSON:";
  return "<|im_start|>system\nYou are a layout tool.<|im_end|>\n<|im_start|>user\n" + user +
         "<|im_end|>\n<|im_start|>assistant\n";
}

// A process that is gone, or dead and only waiting for its parent to collect it.
bool process_gone(long long pid) {
  // Looks up to 100 times, 50 ms apart, so for about five seconds, because a killed process may
  // take a moment to go away.
  for (int i = 0; i < 100; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    if (!stat || content.empty()) return true;
    // The state letter comes after the program's name, which stands in brackets and may contain
    // brackets itself, so the last closing one counts. In "12 (a) b) Z 1" that is the one before
    // Z, and Z lies two characters further on.
    auto close = content.rfind(')');
    if (close != std::string::npos && close + 2 < content.size() && content[close + 2] == 'Z') return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// GoogleTest makes a new object for each test, so a changed script, config or log does not reach
// the next one.
class RunLlamaTest : public ::testing::Test {
 protected:
  RunLlamaTest()
      : program_("LUMISCRIBE_LLAMA_BIN", std::string(FAKE_LLAMA_COMPLETION)),
        log_("LUMISCRIBE_FAKE_LLAMA_LOG", (tmp_ / "runs.jsonl").string()),
        script_("LUMISCRIBE_FAKE_LLAMA_SCRIPT", (tmp_ / "script.json").string()) {
    write_file(tmp_ / "script.json", "[]");
    // The size 7 is the length of "weights", and the digest equals the marker's text below. It is
    // not the real hash of the file: the marker alone makes this model ready.
    config_.model.manifest = Manifest{"test-model", "1", "m.gguf", "https://x/models/m.gguf", 7, std::string(64, 'a')};
    config_.model.dir = tmp_ / "models";
    config_.work_dir = work_dir();
    config_.prompt_state_dir = tmp_ / "states";
    write_file(model_file(), "weights");
    write_file(tmp_ / "models" / "m.gguf.verified", std::string(64, 'a'));
  }

  [[nodiscard]] std::filesystem::path work_dir() const { return tmp_ / "work"; }
  [[nodiscard]] std::filesystem::path model_file() const { return tmp_ / "models" / "m.gguf"; }

  void script(const json& runs) { write_file(tmp_ / "script.json", runs.dump()); }

  [[nodiscard]] std::vector<json> runs() const {
    std::vector<json> out;
    if (!std::filesystem::exists(tmp_ / "runs.jsonl")) return out;
    std::ifstream in(tmp_ / "runs.jsonl");
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
    return out;
  }

  // A shell script standing in for the program.
  [[nodiscard]] std::string script_program(const std::string& body) const {
    const auto path = tmp_ / "program.sh";
    write_file(path, "#!/bin/sh\n" + body);
    // A newly written file normally has no execute permission, and the program could not be
    // started without it.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
  }

  // Only files count: an attempt that created the model's folder and then failed has still left no
  // state.
  [[nodiscard]] bool no_states() const {
    if (!std::filesystem::exists(tmp_ / "states")) return true;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tmp_ / "states")) {
      if (entry.is_regular_file()) return false;
    }
    return true;
  }

  // A directory that was never created counts as empty too. A test that needs to know the
  // difference checks for the directory itself.
  [[nodiscard]] bool work_dir_empty() const {
    return !std::filesystem::exists(work_dir()) || std::filesystem::is_empty(work_dir());
  }

  // Has to stay the first member: the variables after it are built from its path, and it must
  // outlive them.
  TempDir tmp_;
  ScopedEnv program_;
  ScopedEnv log_;
  ScopedEnv script_;
  RunConfig config_;
};

TEST_F(RunLlamaTest, RunsTheProgramWithFilesAndArgumentsInOrderThenDeletesTheFiles) {
  LlamaRequest request{structuring_prompt({"Shopping", "- milk", "- bread"}), R"({"type":"object"})", kDefaultArgs};
  // Read before the run, which uses this value in its file names and then raises it by one. With
  // counter 4 in process 100 the files are prompt-100-4.txt and schema-100-4.json, and the counter
  // ends at 5.
  const auto counter = RUN_COUNTER.load();
  auto answer = run_llama(request, config_);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer,
            R"({"blocks":[{"type":"heading","level":2,"lineIds":[0]},{"type":"list","ordered":false,"lineIds":[1,2]}],)"
            R"("dropped":[]})"
            "\n");

  auto log = runs();
  ASSERT_EQ(log.size(), 1U);
  const std::string pid = std::to_string(::getpid());
  const std::string n = std::to_string(counter);
  std::vector<std::string> expected = {"-m",  model_file().string(),
                                       "-f",  (work_dir() / ("prompt-" + pid + "-" + n + ".txt")).string(),
                                       "-jf", (work_dir() / ("schema-" + pid + "-" + n + ".json")).string()};
  // The request's own arguments follow the model, prompt and schema, in the order they were given.
  expected.insert(expected.end(), kDefaultArgs.begin(), kDefaultArgs.end());
  EXPECT_EQ(log[0]["args"].get<std::vector<std::string>>(), expected);
  EXPECT_EQ(log[0]["prompt"], request.prompt);  // the program read exactly what was sent
  EXPECT_EQ(log[0]["schema"], request.schema);
  EXPECT_EQ(RUN_COUNTER.load(), counter + 1);
  EXPECT_TRUE(work_dir_empty());
}

TEST_F(RunLlamaTest, OutputIsReturnedUnchanged) {
  // The leading spaces, the blank line and the end marker all have to survive, so any tidying is
  // up to the caller. Standard error must not mix into the answer.
  script(json::array({{{"stdout", "  {\"a\":1}\n\n[end of text]\n"}, {"stderr", "log noise\n"}}}));
  auto answer = run_llama({"prompt", "{}", {}}, config_);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, "  {\"a\":1}\n\n[end of text]\n");
}

TEST_F(RunLlamaTest, FailuresAnswerTheirTextAndLeaveNoFiles) {
  struct Case {
    const char* name;
    json run;           // the stand-in's scripted behaviour
    std::string error;  // exact text
  };
  // The message uses the last line of standard error, without its ending: "loading model\r\nout of
  // memory\n" gives "out of memory". The standard output of a failed run is dropped. With no
  // standard error the message ends after the colon and space.
  const std::vector<Case> cases = {
      {"exit code with two lines of standard error",
       {{"stderr", "loading model\r\nout of memory\n"}, {"exit", 1}},
       "The model runtime stopped: out of memory"},
      {"crash by a signal",
       {{"stderr", "ggml: fatal\nsegfault ahead"}, {"signal", SIGSEGV}},
       "The model runtime stopped: segfault ahead"},
      {"failure without any standard error",
       {{"stdout", "partial answer"}, {"exit", 3}},
       "The model runtime stopped: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script(json::array({c.run}));
    auto answer = run_llama({"prompt", "{}", {"-n", "5"}}, config_);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), c.error);
    EXPECT_TRUE(work_dir_empty());
  }
}

TEST_F(RunLlamaTest, RejectedRequestsTouchNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool ready;
    std::string error;
  };
  // The rows with bad arguments have a ready model and the last row has good arguments, so each
  // fails for one reason.
  const std::vector<Case> cases = {
      {"flag off the list", {"--grammar-file", "g.gbnf"}, true, "Flag --grammar-file is not allowed"},
      {"value not a number", {"-n", "lots"}, true, "Flag value lots is not a number"},
      {"model not ready", kDefaultArgs, false, "The on-device model is not installed yet."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto marker = tmp_ / "models" / "m.gguf.verified";
    if (!c.ready) std::filesystem::remove(marker);
    const auto counter = RUN_COUNTER.load();
    auto answer = run_llama({"prompt", "{}", c.args}, config_);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), c.error);
    // Stricter than work_dir_empty: the directory must not even exist. Together with the unchanged
    // counter this shows that both checks come before any file name is taken or file written.
    EXPECT_FALSE(std::filesystem::exists(work_dir()));
    EXPECT_EQ(RUN_COUNTER.load(), counter);
    EXPECT_TRUE(runs().empty());
    // The rows share one fixture, so the marker goes back for whatever row follows.
    if (!c.ready) write_file(marker, std::string(64, 'a'));
  }
}

TEST_F(RunLlamaTest, MissingOrUnstartableProgram) {
  {
    // No variable: the companion beside this test executable, which is not there.
    ScopedEnv unset("LUMISCRIBE_LLAMA_BIN", std::nullopt);
    auto answer = run_llama({"prompt", "{}", {}}, config_);
    ASSERT_FALSE(answer.ok());
    const auto expected_path = system::companion_program("llama-completion").string();
    EXPECT_EQ(answer.error(),
              "The model runtime is missing: " + expected_path + ": " + std::generic_category().message(ENOENT));
    EXPECT_TRUE(work_dir_empty());
  }
  {
    ScopedEnv absent("LUMISCRIBE_LLAMA_BIN", (tmp_ / "no-such-program").string());
    auto answer = run_llama({"prompt", "{}", {}}, config_);
    ASSERT_FALSE(answer.ok());
    // A program set through the variable gets the system's text alone, while a missing companion
    // above is reported with its path.
    EXPECT_EQ(answer.error(), "cannot start the model runtime: " + std::generic_category().message(ENOENT));
    EXPECT_TRUE(work_dir_empty());
  }
}

TEST_F(RunLlamaTest, RunPastTheTimeLimitIsKilledWithEverythingItStarted) {
  script(json::array({{{"delay_ms", 30000}, {"sleeper", true}, {"stdout", "too late"}}}));
  // Long enough for the stand-in to start and log itself on a loaded machine.
  config_.time_limit = 2s;
  auto answer = run_llama({"prompt", "{}", kDefaultArgs}, config_);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Structuring took too long and was stopped.");
  EXPECT_TRUE(work_dir_empty());

  auto log = runs();
  ASSERT_EQ(log.size(), 1U);
  EXPECT_TRUE(process_gone(log[0]["pid"].get<long long>()));
  // Without this check a missing pid would read as null and the conversion below would throw
  // instead of failing with a clear message.
  ASSERT_TRUE(log[0].contains("sleeper"));
  // Stopping the program alone is not enough: a child it started would run on after the answer.
  EXPECT_TRUE(process_gone(log[0]["sleeper"].get<long long>()));
}

TEST_F(RunLlamaTest, WorkFilesGoToTheCacheDirectoryByDefault) {
  ScopedEnv cache("XDG_CACHE_HOME", (tmp_ / "cache").string());
  // With no directory in the config, the run chooses one below XDG_CACHE_HOME.
  config_.work_dir.reset();
  auto answer = run_llama({structuring_prompt({"Hello there, world."}), "{}", {}}, config_);
  ASSERT_TRUE(answer.ok()) << answer.error();
  auto log = runs();
  ASSERT_EQ(log.size(), 1U);
  // The arguments begin with -m, the model, -f and the prompt file, so index 3 is the prompt's
  // path.
  const auto prompt_path = std::filesystem::path(log[0]["args"][3].get<std::string>());
  EXPECT_EQ(prompt_path.parent_path(), tmp_ / "cache" / "app.lumiscribe" / "llama");
  // is_empty throws for a path that does not exist, so this also shows that the directory stays
  // when its files are deleted.
  EXPECT_TRUE(std::filesystem::is_empty(tmp_ / "cache" / "app.lumiscribe" / "llama"));
}

TEST_F(RunLlamaTest, WorkDirectoryThatCannotBeCreatedAnswersTheSystemText) {
  write_file(tmp_ / "blocker", "x");
  // The parent is a regular file, so creating the directory fails with ENOTDIR for any user.
  // Taking away write permission would not stop root.
  config_.work_dir = tmp_ / "blocker" / "llama";
  auto answer = run_llama({"prompt", "{}", {}}, config_);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), std::generic_category().message(ENOTDIR));
  EXPECT_TRUE(runs().empty());
}

TEST_F(RunLlamaTest, OverlappingRunsKeepTheirOwnFilesAndAnswers) {
  const std::string first = structuring_prompt({"Alpha heading", "- one", "- two"});
  const std::string second = structuring_prompt({"A paragraph that is long enough to be one.", "And it goes on."});
  // Both start as failures, so an answer that a thread did not store cannot pass for a success.
  Result<std::string> a = make_error("not run");
  Result<std::string> b = make_error("not run");
  // Each thread writes only its own result, and both are joined before either result is read.
  std::thread ta([&] { a = run_llama({first, "{}", {}}, config_); });
  std::thread tb([&] { b = run_llama({second, "{}", {}}, config_); });
  ta.join();
  tb.join();
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_NE(a->find(R"("type":"list")"), std::string::npos) << *a;
  EXPECT_EQ(*b, R"({"blocks":[{"type":"paragraph","lineIds":[0,1]}],"dropped":[]})"
                "\n");
  auto log = runs();
  ASSERT_EQ(log.size(), 2U);
  // Both runs share one pid, so only the counter can keep their prompt files apart.
  EXPECT_NE(log[0]["args"][3], log[1]["args"][3]);
  EXPECT_TRUE(work_dir_empty());
}

TEST_F(RunLlamaTest, TheProgramGetsItsThreadsAndPlainLogLinesThroughItsEnvironment) {
  // The program prints its environment as the answer, so the checks can read there what it was
  // given.
  ScopedEnv program("LUMISCRIBE_LLAMA_BIN", script_program("env\n"));
  // First the variable is set to 3, then it is unset and the expected number is what llama_threads
  // finds on this machine.
  for (const std::optional<std::string>& chosen : {std::optional<std::string>("3"), std::optional<std::string>()}) {
    ScopedEnv threads("LUMISCRIBE_LLAMA_THREADS", chosen);
    auto answer = run_llama({"prompt", "{}", {}}, config_);
    ASSERT_TRUE(answer.ok()) << answer.error();
    // The newlines on both sides make it match a whole line, so a value of 32 does not pass for 3.
    EXPECT_NE(answer->find("\nLLAMA_ARG_THREADS=" + chosen.value_or(std::to_string(llama_threads())) + "\n"),
              std::string::npos)
        << *answer;
    EXPECT_NE(answer->find("\nLLAMA_ARG_LOG_PREFIX=0\n"), std::string::npos);
    EXPECT_NE(answer->find("\nLLAMA_ARG_LOG_TIMESTAMPS=0\n"), std::string::npos);
  }
}

// Twice the minimum, so the prompt has a prefix long enough for the run to try to make a state.
const std::string kLongInstructions(2 * kMinPrefixBytes, 'i');

TEST_F(RunLlamaTest, AProgramThatCannotKeepThePrefixStillAnswers) {
  // The stand-in refuses the state flags, as an older completion program would.
  auto answer =
      run_llama({structuring_prompt({"Alpha heading", "- one", "- two"}, kLongInstructions), "{}", {}}, config_);
  // Failing to make the state must not fail the request: the answer still comes, from the whole
  // prompt.
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_NE(answer->find(R"("type":"list")"), std::string::npos) << *answer;
  EXPECT_TRUE(no_states());
  EXPECT_TRUE(work_dir_empty());
}

TEST_F(RunLlamaTest, TheTimeLimitCoversMakingThePrefixState) {
  // Starts writing the state it is asked for, then hangs.
  ScopedEnv program("LUMISCRIBE_LLAMA_BIN", script_program(R"(for a in "$@"; do
  if [ "$prev" = --prompt-cache ]; then echo partial > "$a"; exec sleep 30; fi
  prev=$a
done
echo '{}'
)"));
  // The script keeps the previous word in prev, so at the word after --prompt-cache it knows which
  // path to write before it hangs. The limit is far below its 30 seconds of sleep.
  config_.time_limit = 500ms;
  auto answer = run_llama({structuring_prompt({"Hello"}, kLongInstructions), "{}", kDefaultArgs}, config_);
  ASSERT_FALSE(answer.ok());
  // Started without the state flag, the script would answer {} at once. This error therefore shows
  // that running out of time ends the whole request, unlike a program that refuses the flag, where
  // the run goes on without a state.
  EXPECT_EQ(answer.error(), "Structuring took too long and was stopped.");
  EXPECT_TRUE(no_states()) << "the half-written state is removed";
  EXPECT_TRUE(work_dir_empty());
}

}  // namespace
}  // namespace lumiscribe::llm
