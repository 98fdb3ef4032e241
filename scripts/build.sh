#!/usr/bin/env bash
# Builds into ./build (the web UI first, then the program and tests).
#   ./scripts/build.sh [--target NAME]... [CMake options]
# CMake options (re)configure the build; without any, an existing configuration is kept as it
# is, so building one target never changes the options another command chose.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/node-path.sh
# CMake runs npm for the web UI and the reading runtime: they need the right Node on PATH.
# Without one, only a build with -DLUMISCRIBE_BUILD_UI=OFF can get far, so it is no error yet.
use_suitable_node || true

targets=()
options=()
while (($#)); do
  case $1 in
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

if ((${#options[@]})) || [ ! -f build/CMakeCache.txt ]; then
  generator=()
  command -v ninja >/dev/null && [ ! -f build/CMakeCache.txt ] && generator=(-G Ninja)
  cmake -S . -B build "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}"
fi
cmake --build build -j "$(nproc)" "${targets[@]}"
