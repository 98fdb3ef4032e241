#pragma once
// Starts a private Xvfb for a test or benchmark; the server picks a free display number and
// reports it through -displayfd, so nothing is guessed and nothing waits on a timer.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumiscribe::testing {

class XvfbServer {
 public:
  // screen: "WIDTHxHEIGHTxDEPTH"; extra: further server options, e.g. {"-extension", "MIT-SHM"}.
  // display: a fixed ":N" to use, or empty to let the server choose a free one.
  explicit XvfbServer(const std::string& screen = "1920x1080x24", const std::vector<std::string>& extra = {},
                      const std::string& display = "") {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::close(fds[0]);
      int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::setpgid(0, 0);
      std::string fd = std::to_string(fds[1]);
      std::vector<std::string> args{"Xvfb"};
      if (!display.empty()) args.push_back(display);
      args.insert(args.end(), {"-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"});
      args.insert(args.end(), extra.begin(), extra.end());
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execvp("Xvfb", argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) {
      stop();
      throw std::runtime_error("Xvfb did not start");
    }
    display_ = ":" + number;
  }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;
  ~XvfbServer() { stop(); }

  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }

  [[nodiscard]] const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// An X display number held for the life of this object, for a test that stops its server and
// starts another under the same name. Xvfb -displayfd and xvfb-run -a take the lowest free
// numbers, so a freed low number is soon taken by a test running in parallel; these numbers lie
// far above them, and a lock file of our own keeps two test processes off the same one while
// it has no server.
class DisplayReservation {
 public:
  DisplayReservation() {
    for (int number = kFirst; number < kFirst + kCount; ++number) {
      const std::string lock = "/tmp/lumiscribe-x-display-" + std::to_string(number) + ".lock";
      // The file stays behind: removing a lock file others may have open lets two holders in.
      int fd = ::open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0) continue;
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        continue;
      }
      // Held by us now; skip it if some other X server is on it.
      std::error_code ec;
      const std::string n = std::to_string(number);
      if (std::filesystem::exists("/tmp/.X" + n + "-lock", ec) || std::filesystem::exists("/tmp/.X11-unix/X" + n, ec)) {
        ::close(fd);
        continue;
      }
      fd_ = fd;
      display_ = ":" + n;
      return;
    }
    throw std::runtime_error("no free X display number to reserve");
  }
  DisplayReservation(const DisplayReservation&) = delete;
  DisplayReservation& operator=(const DisplayReservation&) = delete;
  ~DisplayReservation() { ::close(fd_); }

  [[nodiscard]] const std::string& display() const { return display_; }

 private:
  static constexpr int kFirst = 20000;
  static constexpr int kCount = 100;
  int fd_ = -1;
  std::string display_;
};

}  // namespace lumiscribe::testing
