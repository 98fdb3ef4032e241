/*
 * Checks the pieces that let a run reuse the state of an unchanging prompt prefix, and the
 * settings a run takes from its environment. fixed_prefix picks the reusable text,
 * prompt_state_path turns it and a key into a file name, and install_prompt_state moves a finished
 * state there and clears out stale ones. The rest covers finding a flag's value, counting cores in
 * a made-up sysfs tree, and the variables for threads and time limit. No model program is started;
 * the one child process only supplies a dead pid.
 */
#include "llm/prompt_cache.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "llm/runner.hpp"
#include "test_support.hpp"

namespace lumiscribe::llm {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// Exactly the minimum length, so a prompt with this text before its header is long enough.
const std::string kLongText(kMinPrefixBytes, 'x');

TEST(FixedPrefix, EndsWhereTheInputLinesBegin) {
  struct Case {
    const char* name;
    std::string prompt;
    std::optional<std::string> prefix;
  };
  const std::string head = "<|im_start|>user\n" + kLongText + "\nEXAMPLE JSON:\n{}\n\n";
  // The prefix ends after the newline before the header, because the header changes with the
  // number of input lines. The last row is one letter short of the minimum and reaches it with
  // that newline, so the newline counts and the limit itself is accepted.
  const std::vector<Case> cases = {
      {"the header opens a line", head + "LINES (2 lines, ids 0 to 1, each used exactly once):\n0\t...\n", head},
      {"an input line that looks like a header stays in the variable part",
       head + "LINES (1 lines, ids 0 to 0, each used exactly once):\n0\t0.1,0.1,0.1\tLINES (x\n", head},
      {"mid-line text is no header", kLongText + " see LINES (1) here\n", std::nullopt},
      {"no header at all", kLongText + "\nJSON:", std::nullopt},
      {"too short to be worth a state", "short\nLINES (1 lines):\n0\ta\n", std::nullopt},
      {"exactly the minimum", std::string(kMinPrefixBytes - 1, 'y') + "\nLINES (",
       std::string(kMinPrefixBytes - 1, 'y') + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto prefix = fixed_prefix(c.prompt);
    // Stops when only one side has a value, because the comparison below dereferences both.
    ASSERT_EQ(prefix.has_value(), c.prefix.has_value());
    if (prefix) {
      EXPECT_EQ(std::string(*prefix), *c.prefix);
    }
  }
}

TEST(PromptStatePath, ChangesWithEverythingTheStateDependsOn) {
  const std::filesystem::path root = "/states";
  // The variations below are copies of this key with a small change, so a new name can be put down
  // to that change.
  const PromptStateKey base{"model", std::string(64, 'a'), "100:1", "/bin/llama\n10:1", "8192"};
  const auto reference = prompt_state_path(root, base, "prefix");
  EXPECT_EQ(prompt_state_path(root, base, "prefix"), reference) << "the same inputs name the same state";
  EXPECT_EQ(reference.extension(), ".state");
  // The layout is the root, a folder for the model, then the state file.
  EXPECT_EQ(reference.parent_path().parent_path(), root);

  std::set<std::filesystem::path> names{reference};
  // Also collects the names in a set, which drops equal ones, so its final size shows whether two
  // inputs shared a name.
  auto vary = [&](PromptStateKey key, std::string_view prefix = "prefix") {
    names.insert(prompt_state_path(root, key, prefix));
    return prompt_state_path(root, key, prefix);
  };
  PromptStateKey other_model = base;
  other_model.model_digest = std::string(64, 'b');
  EXPECT_NE(vary(other_model).parent_path(), reference.parent_path()) << "models never share a folder";
  PromptStateKey replaced_file = base;
  replaced_file.model_file = "100:2";
  // The digest is unchanged, so the folder stays the same and the file name alone has to tell the
  // two states apart.
  EXPECT_EQ(vary(replaced_file).parent_path(), reference.parent_path());
  PromptStateKey rebuilt_program = base;
  rebuilt_program.program = "/bin/llama\n11:1";
  vary(rebuilt_program);
  PromptStateKey context = base;
  context.context = "4096";
  vary(context);
  vary(base, "prefiy");
  // Field boundaries count: moving text from one field to the next is another key.
  PromptStateKey shifted = base;
  // Joined without a separator, program and context would end in 10:18192 both here (10:18 and
  // 192) and in the base key (10:1 and 8192).
  shifted.program = "/bin/llama\n10:18";
  shifted.context = "192";
  vary(shifted);
  // The reference plus six variations: digest, model file, program, context, prefix and shifted
  // fields.
  EXPECT_EQ(names.size(), 7U);
}

TEST(FlagValue, TakesTheLastValueOfTheFlag) {
  EXPECT_EQ(flag_value({"-c", "4096", "-n", "5", "-c", "8192"}, "-c"), "8192");
  EXPECT_EQ(flag_value({"-n", "5"}, "-c"), "");
  // Here -c is the last word with nothing after it, so there is no value to return.
  EXPECT_EQ(flag_value({"-n", "-c"}, "-c"), "");
}

// The pid of a process that has ended and been collected.
pid_t gone_pid() {
  // The child has to be collected as well as ended: until then it stays a zombie, and its pid
  // still counts as existing.
  pid_t child = ::fork();
  // _exit skips the parent's exit handlers and does not flush the output buffers copied by fork a
  // second time.
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST(InstallPromptState, RenamesIntoPlaceAndRemovesWhatItReplaces) {
  TempDir tmp;
  const auto model = tmp / "states" / "model-a";
  const auto state = model / "new.state";
  const auto written = model / ("new.state.tmp-" + std::to_string(::getpid()) + "-1");
  write_file(written, "state bytes");
  write_file(model / "old.state", "stale");
  // The pid in the name decides. This writer is dead, so the file is removed, while the one below
  // carries the pid of this running process and must stay.
  write_file(model / ("old.state.tmp-" + std::to_string(gone_pid()) + "-4"), "abandoned");
  const auto in_flight = model / ("other.state.tmp-" + std::to_string(::getpid()) + "-9");
  write_file(in_flight, "still being written");
  write_file(tmp / "states" / "model-b" / "b.state", "another model");

  ASSERT_TRUE(install_prompt_state(written, state).ok());
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tmp / "states")) {
    left.insert(std::filesystem::relative(entry.path(), tmp / "states").string());
  }
  // Folders are listed too, so model-b has to be gone altogether and not just emptied.
  EXPECT_EQ(left, (std::set<std::string>{"model-a", "model-a/new.state", "model-a/" + in_flight.filename().string()}));
  EXPECT_EQ(testing::read_file(state), "state bytes");

  auto missing = install_prompt_state(model / "nothing.tmp", model / "nothing.state");
  EXPECT_FALSE(missing.ok());
}

TEST(PhysicalCores, CountsCoresNotHyperThreads) {
  TempDir sys;
  auto topology = [&](unsigned cpu, const char* file, const std::string& siblings) {
    write_file(sys / ("cpu" + std::to_string(cpu)) / "topology" / file, siblings + "\n");
  };
  // Two cores with two threads each, numbered the way many processors are: 0/2 and 1/3.
  for (unsigned cpu : {0U, 1U, 2U, 3U}) topology(cpu, "core_cpus_list", cpu % 2 == 0 ? "0,2" : "1,3");
  // An older kernel names the list differently.
  topology(4, "thread_siblings_list", "4-5");
  topology(5, "thread_siblings_list", "4-5");

  // CPUs 0 and 2 read the same list, as do 1 and 3: two different lists, so two cores.
  EXPECT_EQ(physical_cores(sys.path(), {0, 1, 2, 3}), 2U);
  EXPECT_EQ(physical_cores(sys.path(), {0, 2}), 1U) << "only the CPUs this process may use count";
  // CPUs 4 and 5 both read 4-5 under the older name, which adds a third core.
  EXPECT_EQ(physical_cores(sys.path(), {0, 1, 2, 3, 4, 5}), 3U);
  EXPECT_EQ(physical_cores(sys.path(), {7}), 0U) << "no topology to read";
}

TEST(LlamaThreads, TheVariableWinsWhenItIsAPositiveWholeNumber) {
  unsigned cores = 0;
  {
    // The count without the variable depends on the machine, so it is taken here and the fallback
    // rows compare with it.
    ScopedEnv unset("LUMISCRIBE_LLAMA_THREADS", std::nullopt);
    cores = llama_threads();
  }
  ASSERT_GE(cores, 1U);
  struct Case {
    const char* value;
    unsigned threads;
  };
  // A value is used whole or not at all: "4 " is not read as 4, and 99999999999 is too large for a
  // 32-bit unsigned and is not clipped.
  for (const auto& c : std::vector<Case>{{"3", 3},
                                         {"1", 1},
                                         {"0", cores},
                                         {"-2", cores},
                                         {"two", cores},
                                         {"", cores},
                                         {"4 ", cores},
                                         {"99999999999", cores}}) {
    ScopedEnv env("LUMISCRIBE_LLAMA_THREADS", std::string(c.value));
    EXPECT_EQ(llama_threads(), c.threads) << "'" << c.value << "'";
  }
}

TEST(LlamaTimeLimit, TheVariableWinsWhenItIsAPositiveWholeNumberOfSeconds) {
  struct Case {
    std::optional<std::string> value;
    std::chrono::milliseconds limit;
  };
  // Zero does not mean unlimited, and "5s" is not read as 5: both give the default limit.
  for (const auto& c : std::vector<Case>{{std::nullopt, kLlamaTimeLimit},
                                         {"5", std::chrono::seconds(5)},
                                         {"600", std::chrono::seconds(600)},
                                         {"0", kLlamaTimeLimit},
                                         {"-5", kLlamaTimeLimit},
                                         {"5s", kLlamaTimeLimit},
                                         {"", kLlamaTimeLimit},
                                         {"99999999999", kLlamaTimeLimit}}) {
    ScopedEnv env("LUMISCRIBE_LLAMA_TIME_LIMIT", c.value);
    EXPECT_EQ(llama_time_limit(), c.limit) << "'" << c.value.value_or("(unset)") << "'";
    // The variable is read when a RunConfig is made, so setting it later does not change an
    // existing one.
    EXPECT_EQ(RunConfig{}.time_limit, c.limit) << "a run takes it by default";
  }
}

}  // namespace
}  // namespace lumiscribe::llm
