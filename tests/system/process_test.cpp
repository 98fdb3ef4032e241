/*
 * Runs real child processes through run_process and compares the whole result: start, exit status
 * or signal, and both output streams. Most children are small shell scripts, built by a helper
 * that leaves environment, time limit and cancel flag unset so that a test fills in just what it
 * needs. The later tests deal with children that print a lot, run too long or leave a background
 * job behind.
 */
#include "system/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>

namespace lumiscribe::system {
namespace {

// The positional fields are the arguments, added variables, time limit and cancel flag; changing
// their order in ProcessSpec breaks these initialisers.
ProcessSpec shell(const std::string& script) {
  return ProcessSpec{{"/bin/sh", "-c", script}, {}, std::nullopt, nullptr};
}

// Exit code and signal exclude each other: a child that was killed or never started has exit code
// -1, and one that exited has signal 0. A failed start is told by spawn_errno, with both streams
// empty.
TEST(RunProcess, ReportsHowTheChildEndedAndWhatItPrinted) {
  struct Case {
    const char* name;
    ProcessSpec spec;
    bool started;
    int spawn_errno;
    bool exited;
    int exit_code;
    int term_signal;
    std::string out;
    std::string err;
    std::string described;
  };
  // The shell expands ${PATH:+path} to "path" only when PATH is set and not empty, so the output
  // shows the added variable and an inherited one together.
  ProcessSpec with_env = shell("printf '%s %s' \"$LUMISCRIBE_TEST_VALUE\" \"${PATH:+path}\"");
  with_env.env = {{"LUMISCRIBE_TEST_VALUE", "set here"}};
  const Case cases[] = {
      {"both streams and the exit status", shell("printf out; printf err >&2; exit 3"), true, 0, true, 3, 0, "out",
       "err", "exit status 3"},
      {"success", shell("echo fine"), true, 0, true, 0, 0, "fine\n", "", "exit status 0"},
      {"standard input is closed, not inherited",
       {{"cat"}, {}, std::nullopt, nullptr},
       true,
       0,
       true,
       0,
       0,
       "",
       "",
       "exit status 0"},
      {"variables added to the inherited environment", with_env, true, 0, true, 0, 0, "set here path", "",
       "exit status 0"},
      {"raw bytes pass unchanged", shell("printf '\\377\\000x'"), true, 0, true, 0, 0, std::string("\xFF\0x", 3), "",
       "exit status 0"},
      {"killed by a signal", shell("kill -9 $$"), true, 0, false, -1, SIGKILL, "", "", "signal 9 (Killed)"},
      {"program not found",
       {{"/nonexistent/program"}, {}, std::nullopt, nullptr},
       false,
       ENOENT,
       false,
       -1,
       0,
       "",
       "",
       "unknown status"},
      {"nothing to run", {{}, {}, std::nullopt, nullptr}, false, EINVAL, false, -1, 0, "", "", "unknown status"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = run_process(c.spec);
    EXPECT_EQ(r.started, c.started);
    EXPECT_EQ(r.spawn_errno, c.spawn_errno);
    EXPECT_EQ(r.exited, c.exited);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.term_signal, c.term_signal);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(describe_exit(r), c.described);
    // Success needs all three: started, exited by itself, and status 0.
    EXPECT_EQ(r.succeeded(), c.started && c.exited && c.exit_code == 0);
    EXPECT_FALSE(r.timed_out);
    EXPECT_FALSE(r.cancelled);
  }
}

TEST(RunProcess, ReadsBothStreamsPastThePipeBuffers) {
  // A child that fills one pipe while we wait on the other would hang a naive reader.
  const auto r = run_process(shell("head -c 300000 /dev/zero; head -c 200000 /dev/zero >&2; echo done >&2"));
  ASSERT_TRUE(r.succeeded()) << describe_exit(r);
  // Both amounts are well above the usual 64 KiB of a Linux pipe. The error stream holds 200000
  // zero bytes plus the five of "done\n".
  EXPECT_EQ(r.out.size(), 300000U);
  EXPECT_EQ(r.err.size(), 200005U);
}

TEST(RunProcess, TimeLimitAndCancelEndTheWholeGroup) {
  // The grandchild holds both pipes; the run still ends when the limit strikes.
  ProcessSpec slow = shell("echo started; sleep 30 & sleep 30");
  slow.timeout = std::chrono::milliseconds(300);
  auto timed = run_process(slow);
  EXPECT_TRUE(timed.started);
  EXPECT_TRUE(timed.timed_out);
  EXPECT_FALSE(timed.succeeded());
  EXPECT_EQ(timed.term_signal, SIGKILL);
  // Output read before the kill is kept, so a timed-out run still reports what the child had
  // printed.
  EXPECT_EQ(timed.out, "started\n");

  // The flag is already set when the run begins. The spec holds just a pointer to it, so the flag
  // has to outlive the call.
  std::atomic<bool> cancel{true};
  ProcessSpec cancelled = shell("sleep 30");
  cancelled.cancel = &cancel;
  auto stopped = run_process(cancelled);
  EXPECT_TRUE(stopped.cancelled);
  EXPECT_FALSE(stopped.timed_out);
  EXPECT_FALSE(stopped.succeeded());
}

TEST(RunProcess, AGrandchildKeepingThePipesDoesNotHoldTheResult) {
  // The child exits at once; its background job inherited stdout and lives on.
  const auto r = run_process(shell("sleep 30 & echo quick"));
  // The status is the shell's own, although end of file on stdout comes only when the background
  // sleep exits.
  EXPECT_TRUE(r.succeeded()) << describe_exit(r);
  EXPECT_EQ(r.out, "quick\n");
}

}  // namespace
}  // namespace lumiscribe::system
