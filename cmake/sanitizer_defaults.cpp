// The sanitizers' defaults for every instrumented program of the test build. ASAN_OPTIONS,
// UBSAN_OPTIONS and LSAN_OPTIONS still override them for one run.

extern "C" {

// NOLINTBEGIN(readability-identifier-naming): the runtimes look these names up.
const char* __asan_default_options() {
  // No fake stacks for use after return: JavaScriptCore, in the process for the IPC replies,
  // scans the real stack for pointers and would miss the objects they hold.
  return "check_initialization_order=1:strict_init_order=1:detect_leaks=1";
}

const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

// Leaks of the system libraries, never of our code: each one is named with why it is no fault.
const char* __lsan_default_suppressions() {
  // fontconfig keeps its configuration and font sets for the life of the process and frees
  // them only in FcFini, which neither GTK nor Pango calls; what it allocates for them is
  // reported at exit.
  return "leak:libfontconfig.so\n";
}
// NOLINTEND(readability-identifier-naming)
}
