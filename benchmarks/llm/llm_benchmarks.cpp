// Figures for the model module: how fast the digest check streams a file (the 2.5 GB model is
// verified after every download), what a download over loopback costs per byte (client,
// file writes and verification, without a network), and the fixed cost of one runner call
// (work files, process start, capture) measured with the stand-in program.

#include <benchmark/benchmark.h>

#include "http_server.hpp"
#include "llm/download.hpp"
#include "llm/runner.hpp"
#include "test_support.hpp"

namespace {

using namespace lumiscribe;

// Fills the string with the low byte of each state of a 32-bit xorshift generator. The seed is
// fixed, so every run hashes and downloads the same bytes; it must not be zero, because shifts and
// XORs would then yield zeros for ever.
std::string pattern_bytes(std::size_t size) {
  std::string out(size, '\0');
  std::uint32_t x = 2463534242U;
  for (auto& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x & 0xFF);
  }
  return out;
}

// Writing the file happens before the loop, so only the digest is timed; the byte count turns that
// time into a throughput.
void BM_Sha256File(benchmark::State& state) {
  testing::TempDir tmp;
  const auto size = static_cast<std::size_t>(state.range(0));
  testing::write_file(tmp / "blob", pattern_bytes(size));
  for (auto _ : state) {
    auto digest = llm::sha256_file(tmp / "blob");
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
// 64 << 20 is 67,108,864 bytes, or 64 MiB.
BENCHMARK(BM_Sha256File)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

void BM_DownloadLoopback(benchmark::State& state) {
  testing::TempDir tmp;
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string content = pattern_bytes(size);
  testing::write_file(tmp / "content", content);
  const std::string digest = *llm::sha256_file(tmp / "content");
  // The handler refers to content rather than copying it, so content has to be declared before the
  // server and thus outlive it.
  testing::LoopbackHttpServer server([&](const testing::HttpRequest& r) { return testing::serve_bytes(content, r); });
  llm::DownloadConfig config;
  // Size and digest are taken from the served bytes themselves, so the manifest describes exactly
  // what the server sends.
  config.model.manifest = llm::Manifest{"bench", "1", "bench.gguf", server.url("/models/bench.gguf"), size, digest};
  config.model.dir = tmp / "models";
  std::size_t events = 0;
  for (auto _ : state) {
    auto status = llm::download_model([&](const llm::Progress&) { ++events; }, config);
    if (!status) state.SkipWithError(status.error().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
  // The counter runs on over all iterations, hence the division: 300 events in 3 iterations are
  // reported as 100.
  state.counters["events_per_run"] = static_cast<double>(events) / static_cast<double>(state.iterations());
}
// Wall time, because CPU time of the benchmark's own thread would miss the waiting and the work
// done elsewhere.
BENCHMARK(BM_DownloadLoopback)->Arg(64 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RunLlamaStandIn(benchmark::State& state) {
  testing::TempDir tmp;
  testing::ScopedEnv program("LUMISCRIBE_LLAMA_BIN", std::string(FAKE_LLAMA_COMPLETION));
  llm::RunConfig config;
  // These values belong together with the two files written below: the model file holds one byte,
  // matching the size of 1, and the .verified file repeats the manifest's digest of 64 characters.
  config.model.manifest = llm::Manifest{"bench", "1", "m.gguf", "https://x/m.gguf", 1, std::string(64, 'a')};
  config.model.dir = tmp / "models";
  config.work_dir = tmp / "work";
  testing::write_file(tmp / "models" / "m.gguf", "w");
  testing::write_file(tmp / "models" / "m.gguf.verified", std::string(64, 'a'));
  const llm::LlamaRequest request{
      "LINES (1 lines, ids 0 to 0, each used exactly once):\n0\t0.1,0.1,0.03\tHello\n\nJSON:",
      "{}",
      {"--temp", "0", "-s", "1", "-n", "2048", "-c", "8192", "-no-cnv"}};
  for (auto _ : state) {
    auto answer = llm::run_llama(request, config);
    if (!answer) state.SkipWithError(answer.error().c_str());
  }
}
// The work happens in a child process, whose CPU time is not the calling thread's, so wall time is
// what counts.
BENCHMARK(BM_RunLlamaStandIn)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
