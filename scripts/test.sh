#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test: style checks and clang-tidy, the web UI's
# tests, then the native, desktop and end-to-end tests under a virtual X server with a session bus.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh -DBUILD_TESTING=ON

echo "== style"
git ls-files -z -- 'core/*.cpp' 'core/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'benchmarks/*.cpp' |
  xargs -0 -r clang-format --dry-run --Werror

echo "== clang-tidy"
./scripts/tidy.sh build

echo "== web UI: types, lint, format, unit tests"
npm run --silent check

echo "== screens in headless Chromium"
npm run --silent test:screens

echo "== native, desktop and end-to-end tests"
# xvfb-run picks a free display; dbus-run-session gives the tray and portals a session bus.
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  dbus-run-session -- ctest --test-dir build --output-on-failure --timeout 900 -j 2
