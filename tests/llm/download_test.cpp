/*
 * Runs download_model() against a loopback HTTP server that can be told to misbehave, then checks
 * the files on disk, the progress events and the requests the server received. The fixture object
 * holds the served bytes, the chosen fault and the recorded events, and its answer() turns each
 * request into a response according to that fault. A test sets the fault first, then downloads,
 * then inspects the outcome. Events and requests pile up across downloads in one test, so tests
 * with several runs clear the events and compare request counts or positions. The last tests check
 * the digest, status text and JSON helpers without a server.
 */
#include "llm/download.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>

#include "http_server.hpp"
#include "test_support.hpp"

namespace lumiscribe::llm {
namespace {

using namespace std::chrono_literals;
using testing::HttpRequest;
using testing::HttpResponse;
using testing::LoopbackHttpServer;
using testing::read_file;
using testing::ScopedEnv;
using testing::serve_bytes;
using testing::TempDir;
using testing::write_file;

// Computed with GLib rather than with sha256_file(), so the code under test is not checked against
// itself. GLib hands over the hex string, which must be freed with g_free() after it is copied.
std::string sha256_of(const std::string& bytes) {
  gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()),  // NOLINT
                                           bytes.size());
  std::string out(hex);
  g_free(hex);
  return out;
}

// Deterministic bytes that do not repeat at any short period, so a misplaced range shows.
std::string make_fixture(std::size_t size) {
  std::string out(size, '\0');
  // The state must start nonzero: shifting and xoring a zero state gives zero again, and every
  // byte would come out the same. The fixed seed makes each call with the same size return the
  // same bytes.
  std::uint32_t x = 2463534242U;
  for (auto& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Only the low 8 of the 32 state bits become a byte, so equal bytes do not mean that the
    // sequence has begun to repeat.
    c = static_cast<char>(x & 0xFF);
  }
  return out;
}

// Each value selects one way for DownloadTest::answer() to respond. The two "First" faults depend
// on the number of requests served so far, the redirects on the requested path, and the others
// apply to every request while they are set.
enum class Fault {
  kNone,
  kIgnoreRange,     // answers 200 with the whole file whatever the Range header says
  kMovedRange,      // answers 206 from range_from_ instead of the asked offset
  kCutFirst,        // the first response stops after kCutAt bytes, later ones are fine
  kNotFound,        // 404
  kWrongBytes,      // the right length, one byte different
  kShortUnframed,   // no Content-Length and the connection closes early: looks complete
  kSlow,            // trickles the body
  kStallFirst,      // the first response goes silent after its headers
  kRedirect,        // 302 to the real address
  kRedirectToFile,  // 302 to a file:// address
};

constexpr std::size_t kFixtureSize = 5'000'000;
// An uneven offset, so the Range header of the retry shows whether the client resumes at the exact
// byte and not at a rounded block boundary.
constexpr std::size_t kCutAt = 1'234'567;
const std::string kPath = "/models/test-model.gguf";

// Gives each test its own temporary folder, server and event list. The models folder is not
// created here, which lets a test check that a refused download leaves no folder behind.
class DownloadTest : public ::testing::Test {
 protected:
  // The handler captures this and reads the fixture bytes, fault and counters, so server_ is also
  // constructed after all of them, following the declaration order.
  DownloadTest() : fixture_(make_fixture(kFixtureSize)), server_([this](const HttpRequest& r) { return answer(r); }) {}

  HttpResponse answer(const HttpRequest& request) {
    // The value before the increment is kept, so n is 0 for the first request of the whole test,
    // not of each download() call. A second download in the same test would no longer meet
    // kCutFirst or kStallFirst.
    const int n = served_++;
    switch (fault_.load()) {
      case Fault::kNone:
        return serve_bytes(fixture_, request);
      case Fault::kIgnoreRange:
        return serve_bytes(fixture_, request, /*honour_range=*/false);
      case Fault::kMovedRange: {
        HttpRequest moved = request;
        // Only an existing Range header is rewritten. With range_from_ at 2,000,000, a request for
        // "bytes=3000000-" is served as if it had asked for "bytes=2000000-", and the response
        // describes that earlier start.
        for (auto& [name, value] : moved.headers) {
          if (name == "Range") value = "bytes=" + std::to_string(range_from_.load()) + "-";
        }
        return serve_bytes(fixture_, moved);
      }
      case Fault::kCutFirst: {
        auto response = serve_bytes(fixture_, request);
        // Later requests skip this, so the retry receives the rest of the file in full.
        if (n == 0) response.cut_after = kCutAt;
        return response;
      }
      case Fault::kNotFound: {
        HttpResponse response;
        response.status = 404;
        response.reason = "Nope";  // the error names the standard phrase, not the server's
        response.body = "no such model";
        return response;
      }
      case Fault::kWrongBytes: {
        std::string wrong = fixture_;
        // Flips one bit at offset 2,500,000 of a copy. The length stays 5,000,000, so a size check
        // cannot notice it and only the digest can.
        wrong[wrong.size() / 2] ^= 0x01;
        return serve_bytes(wrong, request);
      }
      case Fault::kShortUnframed: {
        auto response = serve_bytes(fixture_.substr(0, 3'000'000), request);
        // With a Content-Length the client would see that 2,000,000 bytes are still due and report
        // an interrupted transfer. Without one, the closed connection is a normal end of the body.
        response.content_length = false;
        return response;
      }
      case Fault::kSlow: {
        auto response = serve_bytes(fixture_, request);
        // 5,000,000 bytes in pieces of 262,144 make 20 pieces, so at 40 ms each the body takes
        // most of a second. That leaves time for a second download to start while this one runs.
        response.chunk_size = 256 * 1024;
        response.chunk_delay = 40ms;
        return response;
      }
      case Fault::kStallFirst: {
        auto response = serve_bytes(fixture_, request);
        // Silent right after the headers: the client's speed window then holds no earlier
        // bytes, so the stall shows after the configured limit rather than seconds later.
        if (n == 0) {
          response.stall_after = 0;
          // Must outlast the client's stall limit, which the test sets to 1 s; otherwise the body
          // would simply continue and no second request would follow.
          response.stall_for = 10s;
        }
        return response;
      }
      case Fault::kRedirect:
      case Fault::kRedirectToFile: {
        // The redirect's own target is served normally. Without this check kRedirect would send
        // the client back to the same address without end.
        if (request.target == kPath) return serve_bytes(fixture_, request);
        HttpResponse response;
        response.status = 302;
        response.reason = "Found";
        response.headers.emplace_back(
            "Location", fault_ == Fault::kRedirect ? server_.url(kPath) : std::string("file:///etc/hostname"));
        return response;
      }
    }
    return {};
  }

  DownloadConfig config(const std::string& path = kPath) {
    DownloadConfig c;
    // The size and digest describe the intact fixture whatever fault is set, so a damaged body is
    // measured against the right values.
    c.model.manifest =
        Manifest{"test-model", "1", "test-model.gguf", server_.url(path), kFixtureSize, sha256_of(fixture_)};
    c.model.dir = models_dir();
    // Keeps tests with retries quick; the test that measures the waiting sets a longer base.
    c.backoff_base = 1ms;
    return c;
  }

  [[nodiscard]] std::filesystem::path models_dir() const { return tmp_.path() / "models"; }
  [[nodiscard]] std::filesystem::path model_file() const { return models_dir() / "test-model.gguf"; }
  [[nodiscard]] std::filesystem::path partial_file() const { return models_dir() / "test-model.gguf.part"; }
  [[nodiscard]] std::filesystem::path marker_file() const { return models_dir() / "test-model.gguf.verified"; }

  Result<ModelStatus> download(const DownloadConfig& c) {
    // Events are appended to what earlier calls recorded, so a test that counts them after a
    // second download clears events_ first.
    return download_model([this](const Progress& p) { events_.push_back(p); }, c);
  }
  Result<ModelStatus> download() { return download(config()); }

  std::vector<Progress> downloading_events() const {
    std::vector<Progress> out;
    for (const auto& e : events_) {
      if (e.phase == kPhaseDownloading) out.push_back(e);
    }
    return out;
  }

  // Checks a finished install: the model in place, the marker beside it, no partial file, and the
  // last two events being verifying and then ready. It needs the events of the run it checks, so
  // it suits only downloads made through download().
  void expect_installed() {
    EXPECT_EQ(read_file(model_file()), fixture_);
    EXPECT_EQ(read_file(marker_file()), sha256_of(fixture_));  // exactly the digest, no line end
    EXPECT_FALSE(std::filesystem::exists(partial_file()));
    // Guards the index below, because size() - 2 would wrap round for fewer than two events. A
    // failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_GE(events_.size(), 2U);
    EXPECT_EQ(events_[events_.size() - 2], (Progress{kFixtureSize, kFixtureSize, kPhaseVerifying}));
    EXPECT_EQ(events_.back(), (Progress{kFixtureSize, kFixtureSize, kPhaseReady}));
  }

  // Also looks through all recorded events for a ready phase, so it holds only when earlier
  // successful runs have been cleared from events_ and their files removed.
  void expect_nothing_installed() {
    EXPECT_FALSE(std::filesystem::exists(model_file()));
    EXPECT_FALSE(std::filesystem::exists(marker_file()));
    for (const auto& e : events_) EXPECT_NE(e.phase, kPhaseReady);
  }

  TempDir tmp_;
  std::string fixture_;
  // Atomic, like the two counters after it, because the server answers while the test's own thread
  // is still waiting inside download().
  std::atomic<Fault> fault_{Fault::kNone};
  std::atomic<int> served_{0};
  std::atomic<std::size_t> range_from_{0};
  std::vector<Progress> events_;
  LoopbackHttpServer server_;  // last: stopped before the state its handler reads
};

TEST_F(DownloadTest, FullDownloadReportsProgressThenInstallsTheVerifiedFile) {
  auto status = download();
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(status->state, kStateReady);
  EXPECT_EQ(status->id, "test-model");
  expect_installed();

  // 5,000,000 bytes in pieces far smaller than the step: exactly two reports, each just past a
  // multiple of the step, all against the manifest size.
  auto progress = downloading_events();
  ASSERT_EQ(progress.size(), 2U);
  EXPECT_GT(progress[0].received, 2'000'000U);
  EXPECT_LT(progress[0].received, 2'300'000U);
  // The second report must come a full 2,000,000 bytes after the first, not merely past 4,000,000.
  // If the first came at 2,010,000, the second must be above 4,010,000. The upper bounds leave
  // 300,000 bytes of overshoot for each report.
  EXPECT_GT(progress[1].received, progress[0].received + 2'000'000U);
  EXPECT_LT(progress[1].received, 4'600'000U);
  for (const auto& p : progress) EXPECT_EQ(p.total, kFixtureSize);

  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, kPath);
  EXPECT_FALSE(requests[0].header("Range").has_value());
}

TEST_F(DownloadTest, ResumesAPartialFileWithARangeRequest) {
  write_file(partial_file(), fixture_.substr(0, 3'000'000));
  auto status = download();
  ASSERT_TRUE(status.ok()) << status.error();
  expect_installed();

  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].header("Range"), "bytes=3000000-");
  // Counting starts at the offset, so the first piece already crosses the step.
  auto progress = downloading_events();
  // One report only: the next would be due 2,000,000 bytes after the first, which came just above
  // 3,000,000, and the file ends at 5,000,000.
  ASSERT_EQ(progress.size(), 1U);
  EXPECT_GT(progress[0].received, 3'000'000U);
  EXPECT_LT(progress[0].received, 3'300'000U);
}

TEST_F(DownloadTest, ServerIgnoringRangeRestartsTheFileFromZero) {
  // Garbage in the partial file: appending the full body to it would fail verification.
  write_file(partial_file(), std::string(3'000'000, 'x'));
  fault_ = Fault::kIgnoreRange;
  auto status = download();
  ASSERT_TRUE(status.ok()) << status.error();
  expect_installed();
  EXPECT_EQ(server_.requests().at(0).header("Range"), "bytes=3000000-");
  auto progress = downloading_events();
  ASSERT_EQ(progress.size(), 2U);
  // A first report below the old partial size shows that counting, like the file, began again at
  // zero.
  EXPECT_LT(progress[0].received, 3'000'000U);
}

TEST_F(DownloadTest, PartialAnswersArePlacedWhereTheirContentRangeStarts) {
  struct Case {
    std::size_t from;  // first byte the server sends back for "bytes=3000000-"
    bool installs;
  };
  const Case cases[] = {
      {3'000'000, true},   // as asked
      {2'000'000, true},   // earlier: the overlap is written again
      {0, true},           // the whole file as a partial answer
      {4'000'000, false},  // later: appending would leave a hole
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    // A model, marker or partial file left by the previous case would hide a wrong result in this
    // one.
    std::filesystem::remove_all(models_dir());
    events_.clear();
    write_file(partial_file(), fixture_.substr(0, 3'000'000));
    fault_ = Fault::kMovedRange;
    range_from_ = c.from;
    auto status = download();
    if (c.installs) {
      ASSERT_TRUE(status.ok()) << status.error();
      expect_installed();
    } else {
      ASSERT_FALSE(status.ok());
      EXPECT_EQ(status.error(), "The model download answered with bytes from 4000000 on instead of from 3000000");
      // The refused answer must not have touched the partial file: its 3,000,000 bytes are still
      // right and can be resumed.
      EXPECT_EQ(read_file(partial_file()), fixture_.substr(0, 3'000'000));  // kept for a later resume
      expect_nothing_installed();
    }
  }
}

TEST_F(DownloadTest, InterruptedBodyIsResumedByTheNextAttempt) {
  fault_ = Fault::kCutFirst;
  auto status = download();
  ASSERT_TRUE(status.ok()) << status.error();
  expect_installed();
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_FALSE(requests[0].header("Range").has_value());
  // The first attempt began with no partial file and sent no Range. The retry asks for
  // "bytes=1234567-", exactly the count that arrived before the cut.
  EXPECT_EQ(requests[1].header("Range"), "bytes=" + std::to_string(kCutAt) + "-");
}

TEST_F(DownloadTest, StalledConnectionCountsAsInterruptedAndIsResumed) {
  fault_ = Fault::kStallFirst;
  auto c = config();
  // Shorter than the 10 s the server stays silent, so the client gives up on the first connection
  // and makes the second request that is counted below.
  c.stall_limit = 1s;
  auto status = download(c);
  ASSERT_TRUE(status.ok()) << status.error();
  expect_installed();
  EXPECT_EQ(server_.requests().size(), 2U);
}

TEST_F(DownloadTest, ErrorStatusFailsAfterThreeAttemptsWithItsStandardPhrase) {
  fault_ = Fault::kNotFound;
  auto c = config();
  // Long enough to measure: the waits of 20, 40 and 80 ms add up to 140 ms. With the usual 1 ms
  // base the sum would be lost in the time the requests take.
  c.backoff_base = 20ms;
  const auto start = std::chrono::steady_clock::now();
  auto status = download(c);
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "The model download answered 404 Not Found");
  EXPECT_EQ(server_.requests().size(), 3U);
  // The back-off waits 1, 2 and 4 times the base, the last one after the third failure too.
  EXPECT_GE(waited, 7 * c.backoff_base);
  // The 404 response has a body of its own. It must count neither as progress nor as model bytes,
  // so no event appears and no partial file is written.
  EXPECT_TRUE(events_.empty());
  expect_nothing_installed();
  EXPECT_FALSE(std::filesystem::exists(partial_file()));
  EXPECT_EQ(model_status(c.model)->state, kStateMissing);
}

TEST_F(DownloadTest, DamagedDownloadIsDeletedAndNeverMarkedReady) {
  struct Case {
    Fault fault;
    std::size_t requests;
  };
  // A body that ends early without an error still completes its attempt; the digest catches it.
  for (const auto& c : {Case{Fault::kWrongBytes, 1}, Case{Fault::kShortUnframed, 1}}) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    events_.clear();
    fault_ = c.fault;
    // The server's list also holds the previous case's requests, so only the difference belongs to
    // this case. One request means that a digest mismatch is not retried within the call.
    const auto before = server_.requests().size();
    auto cfg = config();
    auto status = download(cfg);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "The download arrived damaged, so it was deleted. Try again.");
    EXPECT_EQ(server_.requests().size() - before, c.requests);
    EXPECT_FALSE(std::filesystem::exists(partial_file()));
    expect_nothing_installed();
    ASSERT_FALSE(events_.empty());
    // Verification was reached and nothing followed it. The event carries the manifest size even
    // for the short body, of which only 3,000,000 bytes arrived.
    EXPECT_EQ(events_.back(), (Progress{kFixtureSize, kFixtureSize, kPhaseVerifying}));
    EXPECT_EQ(model_status(cfg.model)->state, kStateMissing);
  }
}

TEST_F(DownloadTest, AnInstalledModelIsDownloadedAgainFromTheStart) {
  ASSERT_TRUE(download().ok());
  events_.clear();
  ASSERT_TRUE(download().ok());
  expect_installed();
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2U);
  // The first install left no partial file, and the installed model is not taken as a starting
  // point, so the second request asks for the whole file.
  EXPECT_FALSE(requests[1].header("Range").has_value());
}

TEST_F(DownloadTest, PartialFileThatIsAlreadyCompleteIsVerifiedNotRefetchedForever) {
  // The server answers 416 for a range starting at the end of the file.
  write_file(partial_file(), fixture_);
  auto status = download();
  ASSERT_TRUE(status.ok()) << status.error();
  expect_installed();
  ASSERT_EQ(server_.requests().size(), 1U);
  // The single request starts at the end of the file, so no body bytes were needed: the install
  // consists of the bytes already on disk, accepted by their digest.
  EXPECT_EQ(server_.requests()[0].header("Range"), "bytes=5000000-");

  // Complete but wrong: deleted by the digest check, so the next call starts clean.
  events_.clear();
  // Ten bytes longer than the model, so the requested range starts past the end and no server
  // bytes can repair the file.
  write_file(partial_file(), std::string(kFixtureSize + 10, 'z'));
  auto damaged = download();
  ASSERT_FALSE(damaged.ok());
  EXPECT_EQ(damaged.error(), "The download arrived damaged, so it was deleted. Try again.");
  EXPECT_FALSE(std::filesystem::exists(partial_file()));
  events_.clear();
  ASSERT_TRUE(download().ok());
  expect_installed();
}

TEST_F(DownloadTest, FollowsRedirectsOnlyToWebAddresses) {
  fault_ = Fault::kRedirect;
  auto status = download(config("/old-address"));
  ASSERT_TRUE(status.ok()) << status.error();
  expect_installed();

  events_.clear();
  // Both files come from the first half of the test. Left in place, they would make the check for
  // an empty install fail whatever the second download did.
  std::filesystem::remove(model_file());
  std::filesystem::remove(marker_file());
  fault_ = Fault::kRedirectToFile;
  auto refused = download(config("/old-address"));
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().starts_with("Could not reach the model download: ")) << refused.error();
  expect_nothing_installed();
}

TEST_F(DownloadTest, EnvironmentChoosesTheSource) {
  // The manifest points at a closed port; the variable points at the server.
  auto c = config();
  c.model.manifest.url = "http://127.0.0.1:1/models/test-model.gguf";
  {
    // Only the address is replaced. The size and digest still come from the manifest, so the file
    // is held to the same checks whatever the source.
    ScopedEnv source("LUMISCRIBE_MODEL_URL", server_.url(kPath));
    auto status = download(c);
    ASSERT_TRUE(status.ok()) << status.error();
    expect_installed();
  }
  {
    // Not valid UTF-8: ignored, so the manifest's unreachable address is used.
    ScopedEnv source("LUMISCRIBE_MODEL_URL", std::string("http://\xff\xfe/x"));
    EXPECT_EQ(download_source(c.model.manifest), c.model.manifest.url);
  }
}

TEST_F(DownloadTest, RefusedAndUnreachableSources) {
  struct Case {
    std::string source;
    std::string error_prefix;
    bool exact;
  };
  const std::vector<Case> cases = {
      {"file://" + (tmp_.path() / "model.gguf").string(),
       "file:// model sources are only allowed in development builds", true},
      {"ftp://127.0.0.1/models/test-model.gguf", "Could not reach the model download: ", false},
      {"http://127.0.0.1:1/models/test-model.gguf", "Could not reach the model download: ", false},
  };
  write_file(tmp_.path() / "model.gguf", fixture_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    ScopedEnv source("LUMISCRIBE_MODEL_URL", c.source);
    auto status = download();
    ASSERT_FALSE(status.ok());
    if (c.exact) {
      EXPECT_EQ(status.error(), c.error_prefix);
    } else {
      EXPECT_TRUE(status.error().starts_with(c.error_prefix)) << status.error();
      EXPECT_GT(status.error().size(), c.error_prefix.size()) << "the client's reason is missing";
    }
    expect_nothing_installed();
  }
  // The manifest still points at the working server, so an empty list shows that a refused or
  // unreachable source is not replaced by the manifest's address.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(DownloadTest, ManifestWithoutChecksumIsRefusedBeforeAnythingHappens) {
  auto c = config();
  c.model.manifest.sha256 = "";
  auto status = download(c);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "This build has no model checksum, so the model cannot be verified. Update Lumiscribe.");
  // The refusal comes before the models folder is created and before any request is sent.
  EXPECT_FALSE(std::filesystem::exists(models_dir()));
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(DownloadTest, DirectoryThatCannotBeCreatedAnswersTheSystemText) {
  write_file(tmp_.path() / "blocker", "a file where a folder should be");
  auto c = config();
  // The parent of this folder is a regular file, so creating it fails with ENOTDIR, and the caller
  // receives the system's text for that error.
  c.model.dir = tmp_.path() / "blocker" / "models";
  auto status = download(c);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), std::generic_category().message(ENOTDIR));
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(DownloadTest, SecondDownloadWhileOneRunsIsRefusedAndLeavesTheFirstIntact) {
  fault_ = Fault::kSlow;
  // Starts as an error so that a run that never stored its result cannot pass for a success. The
  // thread writes it and this test reads it only after join().
  Result<ModelStatus> first = make_error("not run");
  std::thread runner([&] { first = download(); });
  // Once the server has seen a request, the first download is under way. Starting the second
  // earlier could let it win, and the roles would be swapped.
  ASSERT_TRUE(server_.wait_for_requests(1, 10s));

  std::vector<Progress> second_events;
  // Has its own event list because the first download is appending to events_ from the other
  // thread at this moment.
  auto second = download_model([&](const Progress& p) { second_events.push_back(p); }, config());
  runner.join();

  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), kDownloadBusy);
  EXPECT_TRUE(second_events.empty());
  ASSERT_TRUE(first.ok()) << first.error();
  expect_installed();
  // Only the first download's request arrived, so the second was turned away before it contacted
  // the server.
  EXPECT_EQ(server_.requests().size(), 1U);
}

TEST_F(DownloadTest, ProgressListenerThatThrowsDoesNotEndTheDownload) {
  auto status = download_model([](const Progress&) { throw std::runtime_error("window gone"); }, config());
  ASSERT_TRUE(status.ok()) << status.error();
  // The file is compared directly because this listener records nothing, and expect_installed()
  // needs at least two events.
  EXPECT_EQ(read_file(model_file()), fixture_);
}

TEST(Sha256File, KnownDigestsAndBufferBoundaries) {
  TempDir tmp;
  struct Case {
    std::string content;
    std::string digest;
  };
  // Three full buffers and a tail of 5 bytes, to catch a loop that drops a short last read or
  // hashes stale bytes behind it. The case of exactly one buffer covers a file that ends on the
  // boundary.
  const std::string big = make_fixture(3 * kHashBuffer + 5);
  const std::vector<Case> cases = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(kHashBuffer, 'a'), sha256_of(std::string(kHashBuffer, 'a'))},
      {big, sha256_of(big)},
  };
  for (const auto& c : cases) {
    write_file(tmp / "f", c.content);
    auto digest = sha256_file(tmp / "f");
    ASSERT_TRUE(digest.ok()) << digest.error();
    EXPECT_EQ(*digest, c.digest) << c.content.size();
  }
  auto missing = sha256_file(tmp / "absent");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), std::generic_category().message(ENOENT));
}

TEST(HttpStatusText, StandardPhraseOrTheServersOwn) {
  // A code with a standard phrase ignores the server's text. 599 has none, so the server's text is
  // used, and without any text the number stands alone with no trailing space.
  EXPECT_EQ(http_status_text(404, "Nope"), "404 Not Found");
  EXPECT_EQ(http_status_text(416), "416 Range Not Satisfiable");
  EXPECT_EQ(http_status_text(503), "503 Service Unavailable");
  EXPECT_EQ(http_status_text(599, "Custom Trouble"), "599 Custom Trouble");
  EXPECT_EQ(http_status_text(599), "599");
}

TEST(ProgressJson, FieldsInOrder) {
  // Compares the dumped text because comparing parsed objects would not show the order of the
  // keys. The total is above 2,147,483,647, so a signed 32-bit field could not hold it.
  EXPECT_EQ(to_json(Progress{2'000'001, 2497281120ULL, kPhaseDownloading}).dump(),
            R"({"received":2000001,"total":2497281120,"phase":"downloading"})");
}

}  // namespace
}  // namespace lumiscribe::llm
