#!/usr/bin/env bash
# Builds into ./build (the web UI first, then the program and tests).
#   ./scripts/build.sh [--test] [--target NAME]... [CMake options]
# CMake options (re)configure the build; without any, an existing configuration is kept as it
# is, so building one target never changes the options another command chose.
# --test builds the test build instead, in ./build-test: clang, the tests and fuzz targets, and
# AddressSanitizer and UndefinedBehaviorSanitizer on all our code. It has a folder of its own so
# that the program the run command starts stays uninstrumented and fast.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/node-path.sh
# CMake runs npm for the web UI and the reading runtime: they need the right Node on PATH.
# Without one, only a build with -DLUMISCRIBE_BUILD_UI=OFF can get far, so it is no error yet.
use_suitable_node || true

dir=build
targets=()
options=()
while (($#)); do
  case $1 in
    --test)
      dir=build-test
      # Every option the tests rely on is named, whatever an earlier build left in the cache.
      options+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DBUILD_TESTING=ON -DLUMISCRIBE_FUZZ=ON
        -DLUMISCRIBE_BUILD_BENCHMARKS=ON)
      shift
      ;;
    --target)
      targets+=(--target "$2")
      shift 2
      ;;
    *)
      options+=("$1")
      shift
      ;;
  esac
done

if ((${#options[@]})) || [ ! -f $dir/CMakeCache.txt ]; then
  generator=()
  command -v ninja >/dev/null && [ ! -f $dir/CMakeCache.txt ] && generator=(-G Ninja)
  cmake -S . -B $dir "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}"
fi
cmake --build $dir -j "$(nproc)" "${targets[@]}"
