// The download process killed with SIGKILL at random points, partway through the body or while
// it verifies, then started again: every start resumes from the bytes on disk, and only a file
// whose digest matches is ever put in place and marked ready.

#include <glib.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <random>
#include <thread>

#include "http_server.hpp"
#include "test_support.hpp"

extern char** environ;

namespace lumiscribe::llm {
namespace {

using namespace std::chrono_literals;
using testing::HttpRequest;
using testing::LoopbackHttpServer;
using testing::read_file;
using testing::serve_bytes;
using testing::TempDir;

constexpr std::size_t kSize = 6'000'000;

std::string fixture() {
  std::string out(kSize, '\0');
  std::mt19937 bytes(7);
  for (auto& c : out) c = static_cast<char>(bytes() & 0xFF);
  return out;
}

std::string sha256_of(const std::string& data) {
  gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(data.data()),  // NOLINT
                                           data.size());
  std::string out(hex);
  g_free(hex);
  return out;
}

std::uintmax_t size_or_zero(const std::filesystem::path& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

class DownloadKillTest : public ::testing::Test {
 protected:
  DownloadKillTest()
      : data_(fixture()), server_([this](const HttpRequest& r) {
          auto response = serve_bytes(data_, r);
          // About a second for the whole file, so a kill can land anywhere in it.
          response.chunk_size = 48 * 1024;
          response.chunk_delay = 8ms;
          return response;
        }) {}

  pid_t start() {
    const std::string url = server_.url("/model.gguf");
    const std::string dir = models().string();
    const std::string size = std::to_string(kSize);
    const std::string digest = sha256_of(data_);
    const char* argv[] = {DOWNLOAD_CHILD, url.c_str(), dir.c_str(), size.c_str(), digest.c_str(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, DOWNLOAD_CHILD, nullptr, nullptr, const_cast<char**>(argv), environ), 0);  // NOLINT
    return pid;
  }

  static int wait_exit(pid_t pid) {
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    return status;
  }

  // Kills the process once the partial file holds at least `bytes` (or once it is done).
  static int kill_at(pid_t pid, const std::filesystem::path& partial, std::uintmax_t bytes) {
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (size_or_zero(partial) >= bytes) {
        ::kill(pid, SIGKILL);
        return wait_exit(pid);
      }
      std::this_thread::sleep_for(200us);
    }
    return status;
  }

  void expect_not_marked() {
    EXPECT_FALSE(std::filesystem::exists(models() / "test-model.gguf.verified"));
    if (std::filesystem::exists(model())) EXPECT_EQ(read_file(model()), data_);
  }

  [[nodiscard]] std::filesystem::path models() const { return tmp_.path() / "models"; }
  [[nodiscard]] std::filesystem::path model() const { return models() / "test-model.gguf"; }
  [[nodiscard]] std::filesystem::path partial() const { return models() / "test-model.gguf.part"; }

  TempDir tmp_;
  std::string data_;
  LoopbackHttpServer server_;
};

TEST_F(DownloadKillTest, KilledAtTenRandomPointsItResumesEachTimeAndEndsVerified) {
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<std::uintmax_t> point(1, kSize);
  std::vector<std::uintmax_t> points(10);
  for (auto& p : points) p = point(random);
  std::sort(points.begin(), points.end());
  points.back() = kSize;  // the last kill lands while the whole file is being verified
  for (std::uintmax_t p : points) {
    SCOPED_TRACE("killed at " + std::to_string(p));
    const auto on_disk = size_or_zero(partial());
    const auto asked = server_.requests().size();
    // Each kill comes after the start has added bytes of its own.
    const int status = kill_at(start(), partial(), std::max(p, on_disk + 1));
    if (WIFEXITED(status)) {
      // It finished before the kill: then it must have finished right.
      EXPECT_EQ(WEXITSTATUS(status), 0);
      break;
    }
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    expect_not_marked();
    auto requests = server_.requests();
    ASSERT_GT(requests.size(), asked) << "every start asks the server";
    // A start resumes from the bytes the last one left (none at first).
    if (on_disk > 0) {
      EXPECT_EQ(requests[asked].header("Range"), "bytes=" + std::to_string(on_disk) + "-");
    } else {
      EXPECT_FALSE(requests[asked].header("Range").has_value());
    }
    EXPECT_LE(size_or_zero(partial()), kSize);
  }
  const auto asked = server_.requests().size();
  EXPECT_EQ(wait_exit(start()), 0);
  EXPECT_EQ(read_file(model()), data_);
  EXPECT_EQ(read_file(models() / "test-model.gguf.verified"), sha256_of(data_));
  EXPECT_FALSE(std::filesystem::exists(partial()));
  // Nothing fetched again from the start after the first request.
  for (std::size_t i = 1; i < server_.requests().size(); ++i) {
    EXPECT_TRUE(server_.requests()[i].header("Range").has_value()) << "request " << i << " of " << asked;
  }
}

TEST_F(DownloadKillTest, APartialFileDamagedBetweenStartsIsNeverMarkedReady) {
  ASSERT_TRUE(WIFSIGNALED(kill_at(start(), partial(), kSize / 2)));
  {
    // A byte of what is already on disk changes (a bad disk, another program).
    std::string bytes = read_file(partial());
    bytes[bytes.size() / 3] ^= 0x20;
    testing::write_file(partial(), bytes);
  }
  const int status = wait_exit(start());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_FALSE(std::filesystem::exists(model()));
  EXPECT_FALSE(std::filesystem::exists(models() / "test-model.gguf.verified"));
  EXPECT_FALSE(std::filesystem::exists(partial())) << "the damaged bytes are deleted, not resumed again";
  // The next start fetches it whole and puts it in place.
  EXPECT_EQ(wait_exit(start()), 0);
  EXPECT_EQ(read_file(model()), data_);
}

}  // namespace
}  // namespace lumiscribe::llm
