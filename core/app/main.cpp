#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "app/app.hpp"

int main(int argc, char** argv) {
  lumiscribe::app::Options options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
  }
  int code = lumiscribe::app::run(options);
  // Worker threads may still be inside a download or a model run; end without unwinding them.
  std::fflush(nullptr);
  _exit(code);
}
