/*
 * Runs one child on the calling thread with pipes, posix_spawnp, poll and waitpid. run_process
 * drains both streams until they close, the child is gone or a limit is hit, then ends the process
 * group and turns the wait status into a ProcessResult. Its two loops share next_wait, which
 * applies the timeout and the cancel flag, and try_reap, which collects the child without
 * blocking.
 */
#include "system/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "system/files.hpp"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace lumiscribe::system {
namespace {

// Builds the child's NAME=value strings. order keeps the position where a name was first seen and
// vars its value, so an override replaces in place: A=1, B=2 with A=3 gives A=3, B=2. For a name
// repeated in environ the first value is kept.
std::vector<std::string> merged_environment(const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::map<std::string, std::string> vars;
  std::vector<std::string> order;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    auto name = entry.substr(0, eq);
    if (vars.emplace(name, entry.substr(eq + 1)).second) order.push_back(name);
  }
  for (const auto& [name, value] : overrides) {
    if (vars.find(name) == vars.end()) order.push_back(name);
    vars[name] = value;
  }
  std::vector<std::string> out;
  out.reserve(order.size());
  for (const auto& name : order) out.push_back(name + "=" + vars[name]);
  return out;
}

// A negative pid addresses the process group of that number. It exists because the child is
// spawned with process group 0, meaning its own pid.
void kill_group(pid_t pid) {
  // The child leads its own group; ESRCH just means everything is gone already.
  ::kill(-pid, SIGKILL);
}

}  // namespace

ProcessResult run_process(const ProcessSpec& spec) {
  ProcessResult result;
  if (spec.argv.empty()) {
    result.spawn_errno = EINVAL;
    return result;
  }

  int out_pipe[2];
  int err_pipe[2];
  // O_CLOEXEC keeps the original pipe ends out of the child. The copies made by dup2 below do not
  // carry the flag and survive the exec.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    result.spawn_errno = errno;
    return result;
  }
  UniqueFd out_read(out_pipe[0]);
  UniqueFd out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    result.spawn_errno = errno;
    return result;
  }
  UniqueFd err_read(err_pipe[0]);
  UniqueFd err_write(err_pipe[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_write.get(), STDERR_FILENO);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setpgroup(&attr, 0);
  // Ignored signals and the signal mask pass through exec. Resetting both lets the child react to
  // these signals normally, whatever this process or thread has set.
  sigset_t default_signals;
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  sigaddset(&default_signals, SIGTERM);
  sigaddset(&default_signals, SIGINT);
  posix_spawnattr_setsigdefault(&attr, &default_signals);
  sigset_t no_mask;
  sigemptyset(&no_mask);
  posix_spawnattr_setsigmask(&attr, &no_mask);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  argv.reserve(spec.argv.size() + 1);
  for (const auto& a : spec.argv) argv.push_back(const_cast<char*>(a.c_str()));  // NOLINT
  argv.push_back(nullptr);
  // envp points into env_strings and argv into spec.argv, so both must stay unchanged until the
  // spawn returns.
  auto env_strings = merged_environment(spec.env);
  std::vector<char*> envp;
  envp.reserve(env_strings.size() + 1);
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // While this process held the write ends, the reads below would never see end of file.
  out_write.reset();
  err_write.reset();
  if (rc != 0) {
    // posix_spawnp returns its error number, so rc is stored here and not errno.
    result.spawn_errno = rc;
    return result;
  }
  result.started = true;

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  bool out_open = true;
  bool err_open = true;
  bool reaped = false;
  int status = 0;
  char buffer[65536];

  auto try_reap = [&] {
    if (reaped) return;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) reaped = true;
  };

  // Milliseconds to wait for the next event, or nothing once the run must end.
  auto next_wait = [&]() -> std::optional<int> {
    // At most 100 ms pass before the cancel flag and the child are looked at again. Near the
    // deadline the wait shrinks: with a 2000 ms timeout and 1970 ms gone, it is 30.
    int wait_ms = 100;
    if (spec.timeout) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*spec.timeout - (Clock::now() - start));
      // The cast drops fractions, so 0.4 ms left already counts as timed out.
      if (left.count() <= 0) {
        result.timed_out = true;
        return std::nullopt;
      }
      wait_ms = static_cast<int>(std::min<long long>(left.count(), wait_ms));
    }
    if (spec.cancel != nullptr && spec.cancel->load()) {
      result.cancelled = true;
      return std::nullopt;
    }
    return wait_ms;
  };

  while (out_open || err_open) {
    auto wait = next_wait();
    if (!wait) break;
    const int wait_ms = *wait;
    pollfd fds[2];
    nfds_t n = 0;
    if (out_open) fds[n++] = {out_read.get(), POLLIN, 0};
    if (err_open) fds[n++] = {err_read.get(), POLLIN, 0};
    int ready = ::poll(fds, n, wait_ms);
    if (ready < 0 && errno != EINTR) break;
    for (nfds_t i = 0; i < n && ready > 0; ++i) {
      // A hangup without data still leads to a read, whose result of 0 marks the stream closed.
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      // Once standard output is closed, standard error moves to index 0, so the descriptor tells
      // the streams apart and the index cannot.
      bool is_out = fds[i].fd == out_read.get();
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        (is_out ? result.out : result.err).append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        (is_out ? out_open : err_open) = false;
      }
    }
    // A grandchild that inherited the pipes must not keep us waiting once the child is gone.
    try_reap();
    // The child is gone but a stream is open. A poll with no wait tells whether output is still
    // pending: if so, the outer loop goes round again; if not, the stream is given up.
    if (reaped && (out_open || err_open)) {
      pollfd rest[2];
      nfds_t m = 0;
      if (out_open) rest[m++] = {out_read.get(), POLLIN, 0};
      if (err_open) rest[m++] = {err_read.get(), POLLIN, 0};
      if (::poll(rest, m, 0) <= 0) break;
    }
  }

  // The streams close a moment before the child exits: reap it first (within the same limits),
  // or ending the group would report a normal exit as a kill.
  while (!reaped && !result.timed_out && !result.cancelled && next_wait()) {
    try_reap();
    // With no descriptors, poll is just a 2 ms sleep.
    if (!reaped) ::poll(nullptr, 0, 2);
  }
  kill_group(pid);
  // Still unreaped here means that the timeout or a cancel ended the wait. The group has just been
  // sent SIGKILL, so the blocking wait can finish.
  if (!reaped) {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (WIFEXITED(status)) {
    // A child that exits just before the kill can have exited set beside timed_out or cancelled,
    // so exited alone does not mean success.
    result.exited = true;
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.term_signal = WTERMSIG(status);
  }
  return result;
}

// A run that never started has neither an exit nor a signal and gives "unknown status"; its reason
// is in spawn_errno.
std::string describe_exit(const ProcessResult& result) {
  if (result.exited) return "exit status " + std::to_string(result.exit_code);
  if (result.term_signal != 0) {
    return "signal " + std::to_string(result.term_signal) + " (" + ::strsignal(result.term_signal) + ")";
  }
  return "unknown status";
}

}  // namespace lumiscribe::system
