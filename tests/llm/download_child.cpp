// The model download alone, as a process the kill test can SIGKILL at any moment:
//   download_child URL DIR SIZE SHA256
// Exits 0 once the file is verified and in place, 1 with the error on standard error.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "llm/download.hpp"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: download_child URL DIR SIZE SHA256\n");
    return 2;
  }
  lumiscribe::llm::DownloadConfig config;
  config.model.manifest = {"test-model", "1", "test-model.gguf", argv[1], std::strtoull(argv[3], nullptr, 10), argv[4]};
  config.model.dir = argv[2];
  config.backoff_base = std::chrono::milliseconds(1);
  auto status = lumiscribe::llm::download_model([](const lumiscribe::llm::Progress&) {}, config);
  if (!status) {
    std::fprintf(stderr, "%s\n", status.error().c_str());
    return 1;
  }
  return 0;
}
