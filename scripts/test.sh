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

echo "== clang-tidy"
./scripts/tidy.sh build-test

echo "== web UI: types, lint, format, unit tests"
npm run --silent check

echo "== screens in headless Chromium"
npm run --silent test:screens

echo "== native, desktop and end-to-end tests, and the fuzz targets, under the sanitizers"
# xvfb-run picks a free display; dbus-run-session gives the tray and portals a session bus.
# That bus has no accessibility bus beside it, and GTK's accessibility bridge leaks what it set up
# when it finds none; no test reads through the bridge, so it stays off rather than hide the leak.
export NO_AT_BRIDGE=1
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  dbus-run-session -- ctest --test-dir build-test --output-on-failure --timeout 900 -j 2
