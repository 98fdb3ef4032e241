// Entry point of llama-completion, in place of the tool's own main.cpp. The tool writes its log,
// which carries the answer on standard output and the errors on standard error, through a worker
// thread that it never waits for: a program that returned at once could lose the end of the
// answer or its last error line. Drain the log before the process exits.
#include "log.h"

int llama_completion(int argc, char** argv);

int main(int argc, char** argv) {
  const int code = llama_completion(argc, argv);
  common_log_pause(common_log_main());
  return code;
}
