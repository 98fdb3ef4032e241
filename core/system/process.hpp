#pragma once
// Runs an external program to completion: standard input closed (/dev/null), both output
// streams captured, the child in a process group of its own so that it and anything it
// started can be ended together. Blocking: call it from a worker thread, never from the
// GTK main loop.

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumiscribe::system {

struct ProcessSpec {
  // argv[0] is the program: a path, or a bare name looked up in PATH.
  std::vector<std::string> argv;
  // Variables set (or overridden) in the child's environment; the rest is inherited.
  std::vector<std::pair<std::string, std::string>> env;
  // The whole process group is killed when the run takes longer.
  std::optional<std::chrono::milliseconds> timeout;
  // Set from another thread to end the run early (the group is killed).
  const std::atomic<bool>* cancel = nullptr;
};

struct ProcessResult {
  bool started = false;
  int spawn_errno = 0;     // when !started: why the program could not be started
  bool timed_out = false;  // killed at the time limit
  bool cancelled = false;  // killed through ProcessSpec::cancel
  bool exited = false;     // ended through exit(); exit_code is valid
  int exit_code = -1;
  int term_signal = 0;  // when killed by a signal
  std::string out;      // raw bytes of standard output
  std::string err;      // raw bytes of standard error

  [[nodiscard]] bool succeeded() const { return started && exited && exit_code == 0 && !timed_out && !cancelled; }
};

ProcessResult run_process(const ProcessSpec& spec);

// "exit status 3", "signal 9 (Killed)": for error texts.
std::string describe_exit(const ProcessResult& result);

}  // namespace lumiscribe::system
