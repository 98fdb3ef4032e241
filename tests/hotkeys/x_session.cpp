// Test main for the display tests: every test process gets its own Xvfb and session bus, so
// key grabs and keyboard layouts of one test never leak into another.

#include "x_session.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// X headers last: their macros (None, Status) clash with GoogleTest's names.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace lumiscribe::testing {
namespace {

// Starts argv with "{fd}" in an argument replaced by a pipe's write end, and returns the first
// line the program writes to it (Xvfb's display number, dbus-daemon's address).
pid_t start_reporting(std::vector<std::string> argv, std::string& line) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  for (auto& arg : argv) {
    if (auto at = arg.find("{fd}"); at != std::string::npos) arg.replace(at, 4, std::to_string(fds[1]));
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  close(fds[0]);
  return pid;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

class XSession : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string display;
    xvfb_ = start_reporting({"Xvfb", "-displayfd", "{fd}", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, display);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    setenv("DISPLAY", (":" + display).c_str(), 1);

    home_ = std::filesystem::temp_directory_path() / ("lumiscribe-xsession-" + std::to_string(getpid()));
    std::filesystem::create_directories(home_);
    std::filesystem::permissions(home_, std::filesystem::perms::owner_all);

    // A bus that starts nothing on demand: with the desktop portal installed, a standard session
    // bus would start the real one, and tests here bring their own stand-in or need none.
    const std::filesystem::path config = home_ / "bus.conf";
    {
      std::ofstream out(config);
      out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
             "<busconfig><type>session</type><listen>unix:dir="
          << home_.string()
          << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
             "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    }
    std::string address;
    bus_ = start_reporting({"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address={fd}"},
                           address);
    ASSERT_FALSE(address.empty()) << "dbus-daemon did not start";
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

    unsetenv("WAYLAND_DISPLAY");
    setenv("XDG_SESSION_TYPE", "x11", 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("XDG_CACHE_HOME", (home_ / "cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home_.c_str(), 1);

    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "GTK cannot open the display";
  }

  void TearDown() override {
    stop(bus_);
    stop(xvfb_);
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }

 private:
  pid_t xvfb_ = -1;
  pid_t bus_ = -1;
  std::filesystem::path home_;
};

}  // namespace

int run_program(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  std::vector<std::string> copy = argv;
  for (auto& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  gint status = 0;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, &status,
                    &error)) {
    ADD_FAILURE() << "cannot run " << argv[0] << ": " << error->message;
    g_error_free(error);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  EXPECT_EQ(run_program(argv), 0) << "xdotool failed";
}

void pump() {
  for (int round = 0; round < 2; ++round) {
    XSync(gdk_x11_display_get_xdisplay(gdk_display_get_default()), False);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
}

bool wait_until(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pump();
    if (!condition()) g_usleep(2000);
  }
  return true;
}

}  // namespace lumiscribe::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new lumiscribe::testing::XSession);
  return RUN_ALL_TESTS();
}
