#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test: style checks and clang-tidy, the web UI's
# tests, then the native, desktop and end-to-end tests under a virtual X server with a session bus,
# all of them built with AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets for
# a bounded time each.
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

# clang-tidy takes minutes of both processors; the tests below spend most of theirs waiting on
# pages, windows and programs. It runs beside them at the lowest priority, and its findings are
# shown, and fail the run, at the end.
echo "== clang-tidy, beside the tests"
tidy_log=$(mktemp)
# A process group of its own, so that a run that stops early ends every clang-tidy with it.
setsid nice -n 19 ./scripts/tidy.sh build-test >"$tidy_log" 2>&1 &
tidy=$!
trap 'kill -- -$tidy 2>/dev/null; rm -f "$tidy_log"' EXIT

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
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  dbus-run-session -- ctest --test-dir build-test --output-on-failure --timeout 900 -j 2

echo "== clang-tidy"
tidy_status=0
wait $tidy || tidy_status=$?
cat "$tidy_log"
exit $tidy_status
