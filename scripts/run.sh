#!/usr/bin/env bash
# Sets up the machine, builds the program, and starts Lumiscribe (it lives in the tray).
# Only the program's target is built, with whatever options ./build already has, so the test
# command's build stays as it was; with nothing changed, both steps take about a second.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh --target lumiscribe
exec ./build/core/app/lumiscribe "$@"
