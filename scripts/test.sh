#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test: the style check, clang-tidy, the web UI's unit
# tests, the screens in headless Chromium, and the native, desktop and end-to-end tests under a
# virtual X server with a session bus, built with AddressSanitizer and UndefinedBehaviorSanitizer,
# with the fuzz targets for a bounded time each.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh --test
. scripts/node-path.sh
use_suitable_node

. scripts/source-files.sh

echo "== style"
source_files 'core/*.cpp' 'core/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'benchmarks/*.cpp' |
  xargs -0 -r clang-format --dry-run --Werror

# clang-tidy takes minutes of both processors, and the tests below spend most of theirs waiting on
# pages, windows and programs: it runs beside them at the lowest priority. (The screens beside
# the native tests as well slowed the longest end-to-end test to twice its time.) It has a log and
# a process group of its own (so that a run that stops early ends it with it); its log is shown,
# and a finding fails the run, at the end.
logs=$(mktemp -d)
background=()
trap 'for group in "${background[@]}"; do kill -- "-$group" 2>/dev/null || true; done; rm -rf "$logs"' EXIT
beside() {
  local name=$1
  shift
  setsid "$@" >"$logs/$name" 2>&1 &
  background+=("$!")
}
finish() {
  local name=$1 pid=$2 status=0
  echo "== $name"
  wait "$pid" || status=$?
  cat "$logs/$name"
  return $status
}

echo "== clang-tidy, beside the rest"
beside clang-tidy nice -n 19 ./scripts/tidy.sh build-test

echo "== web UI: types, lint, format, unit tests"
npm run --silent check

echo "== screens in headless Chromium"
npm run --silent test:screens

echo "== native, desktop and end-to-end tests, and the fuzz targets, under the sanitizers"
# xvfb-run picks a free display; dbus-run-session gives the tray and portals a session bus (the
# end-to-end tests start a server and a bus of their own, so that two can run at once).
# That bus has no accessibility bus beside it, and GTK's accessibility bridge leaks what it set up
# when it finds none; no test reads through the bridge, so it stays off rather than hide the leak.
export NO_AT_BRIDGE=1
native_status=0
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  dbus-run-session -- ctest --test-dir build-test --output-on-failure --timeout 900 -j 2 || native_status=$?

failed=()
if ((native_status)); then failed+=("the native tests"); fi
finish clang-tidy "${background[0]}" || failed+=("clang-tidy")
if ((${#failed[@]})); then
  echo "== failed: ${failed[*]}" >&2
  exit 1
fi
