#!/usr/bin/env bash
# Sets up the machine, builds, and starts Lumiscribe (it lives in the tray).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh -DBUILD_TESTING=OFF -DLUMISCRIBE_BUILD_BENCHMARKS=OFF
exec ./build/core/app/lumiscribe "$@"
