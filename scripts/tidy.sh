#!/usr/bin/env bash
# clang-tidy (the repository's .clang-tidy) over the native core's sources, several files at a
# time, with the compile commands of a configured build (./build unless given). Any finding
# fails the run.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -f "$build/compile_commands.json" ]; then
  echo "tidy: $build/compile_commands.json is missing: configure and build first" >&2
  exit 1
fi
. scripts/source-files.sh
# clang-tidy counts the (filtered) warnings of every system header on standard error.
source_files 'core/*.cpp' |
  xargs -0 -r -n 2 -P "$(nproc)" clang-tidy -p "$build" --quiet --warnings-as-errors='*' 2>&1 |
  grep -vE '^[0-9]+ (warnings?|errors?)( and [0-9]+ errors?)? generated\.$'
status=("${PIPESTATUS[@]}")
# xargs exits 123 when any clang-tidy run failed; grep's 1 only means nothing was printed.
if [ "${status[1]}" -ne 0 ]; then
  echo "tidy: clang-tidy reported findings in core/" >&2
  exit 1
fi
