# The test build's instrumentation.
#
# LUMISCRIBE_SANITIZE builds every target of ours with AddressSanitizer (and LeakSanitizer, which
# comes with it on Linux) and UndefinedBehaviorSanitizer. Undefined behaviour stops the program,
# so a test that triggers it fails instead of printing a warning nobody reads.
#
# LUMISCRIBE_FUZZ (clang only) adds libFuzzer's coverage instrumentation and builds the fuzz
# targets of tests/fuzz; it implies LUMISCRIBE_SANITIZE.
option(LUMISCRIBE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(LUMISCRIBE_FUZZ "Build the libFuzzer targets (clang; implies LUMISCRIBE_SANITIZE)" OFF)

if(LUMISCRIBE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "LUMISCRIBE_FUZZ needs clang (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  set(LUMISCRIBE_SANITIZE ON CACHE BOOL "" FORCE)
endif()

set(LUMISCRIBE_INSTRUMENTATION)
if(LUMISCRIBE_SANITIZE)
  # Without the vptr check: the standard library's inline code instantiated in our programs is
  # also what JavaScriptCore and WebKit call (the executable's copy wins at link time), and the
  # check cannot read their hidden types, so it stopped the program about 15 s after start while
  # JavaScriptCore released a context. Our code has no casts that the check would guard.
  set(LUMISCRIBE_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=all
                                 -fno-omit-frame-pointer)
  # -O1 after the build type's own level: it compiles faster than -O2, runs every test fast
  # enough, and keeps stack traces readable.
  set(LUMISCRIBE_INSTRUMENTATION ${LUMISCRIBE_SANITIZER_FLAGS} -O1)
  if(LUMISCRIBE_FUZZ)
    list(APPEND LUMISCRIBE_INSTRUMENTATION -fsanitize=fuzzer-no-link)
  endif()
  add_compile_options(${LUMISCRIBE_INSTRUMENTATION})
  add_link_options(${LUMISCRIBE_SANITIZER_FLAGS})
endif()

# Leaves the current directory's targets uninstrumented (code that is not ours).
macro(lumiscribe_uninstrumented)
  if(LUMISCRIBE_SANITIZE)
    get_directory_property(_options COMPILE_OPTIONS)
    list(REMOVE_ITEM _options ${LUMISCRIBE_INSTRUMENTATION})
    set_directory_properties(PROPERTIES COMPILE_OPTIONS "${_options}" LINK_OPTIONS "")
  endif()
endmacro()

# The tests' own code in the current directory and below: sanitized, but unoptimised and
# without the fuzzer's coverage counters. The code under test keeps both; the tests' code, mostly
# GoogleTest's macros, compiles about twice as fast this way and runs fast enough.
macro(lumiscribe_test_code)
  if(LUMISCRIBE_SANITIZE)
    get_directory_property(_options COMPILE_OPTIONS)
    list(REMOVE_ITEM _options -O1 -fsanitize=fuzzer-no-link)
    list(APPEND _options -O0)
    set_directory_properties(PROPERTIES COMPILE_OPTIONS "${_options}")
  endif()
endmacro()

# Gives every instrumented executable under `dir` the sanitizers' defaults, so each run, whoever
# starts it (ctest, an end-to-end test, a person), reports the same way.
function(lumiscribe_sanitizer_defaults dir)
  if(NOT LUMISCRIBE_SANITIZE)
    return()
  endif()
  get_directory_property(targets DIRECTORY ${dir} BUILDSYSTEM_TARGETS)
  get_directory_property(link_options DIRECTORY ${dir} LINK_OPTIONS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE" AND link_options)
      target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/sanitizer_defaults.cpp)
    endif()
  endforeach()
  get_directory_property(subdirs DIRECTORY ${dir} SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    lumiscribe_sanitizer_defaults(${subdir})
  endforeach()
endfunction()
