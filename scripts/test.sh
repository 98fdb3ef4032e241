#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test: the style check, the web UI's tests and screens,
# then the native, desktop and end-to-end tests under a virtual X server with a session bus, all of
# them built with AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets for a
# bounded time each; clang-tidy runs beside them.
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

echo "== web UI: types, lint, format, unit tests"
npm run --silent check

echo "== screens in headless Chromium"
npm run --silent test:screens

# clang-tidy takes minutes of both processors, and the native tests spend most of theirs waiting
# on pages, windows and programs: it runs beside them, only on processor time nobody else wants
# (SCHED_IDLE), so the tests run as fast as alone. Not beside the screens: headless Chromium
# keeps both processors busy, and they took a fifth longer. Its log is shown, and a finding fails
# the run, at the end; a run that stops early ends it too.
tidy_log=$(mktemp)
setsid chrt --idle 0 ./scripts/tidy.sh build-test >"$tidy_log" 2>&1 &
tidy=$!
trap 'kill -- "-$tidy" 2>/dev/null || true; rm -f "$tidy_log"' EXIT

echo "== native, desktop and end-to-end tests, and the fuzz targets, under the sanitizers"
# xvfb-run picks a free display; dbus-run-session gives the tray and portals a session bus.
# That bus has no accessibility bus beside it, and GTK's accessibility bridge leaks what it set up
# when it finds none; no test reads through the bridge, so it stays off rather than hide the leak.
export NO_AT_BRIDGE=1
native_status=0
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  dbus-run-session -- ctest --test-dir build-test --output-on-failure --timeout 900 -j 2 || native_status=$?

echo "== clang-tidy"
tidy_status=0
wait "$tidy" || tidy_status=$?
cat "$tidy_log"
if ((native_status || tidy_status)); then
  ((native_status)) && echo "== failed: the native tests" >&2
  ((tidy_status)) && echo "== failed: clang-tidy" >&2
  exit 1
fi
