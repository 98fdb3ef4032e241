#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "app/app.hpp"

int main(int argc, char** argv) {
  // Screenshots are large buffers made and freed on every capture. Served from the heap and
  // kept there, they are reused without fresh page faults, which on small virtual machines
  // cost more than the grab itself (tens of milliseconds for one 1920x1080 screen). The heap
  // is given back once the program is at rest (return_memory_when_settled).
  mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
  lumiscribe::app::Options options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
    if (std::strcmp(argv[i], "--capture") == 0) options.request = "capture";
    if (std::strcmp(argv[i], "--collect") == 0) options.request = "collect";
  }
  int code = lumiscribe::app::run(options);
  // Worker threads may still be inside a download or a model run; end without unwinding them.
  std::fflush(nullptr);
  _exit(code);
}
