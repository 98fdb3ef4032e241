#!/usr/bin/env bash
# Runs one fuzz target of tests/fuzz, built in the test build (./build-test).
#   ./scripts/fuzz.sh --list                  the targets
#   ./scripts/fuzz.sh TARGET [SECONDS]        fuzz TARGET for SECONDS (default: until Control+C)
#   ./scripts/fuzz.sh --merge TARGET          add what earlier runs found that reaches new code to
#                                             the committed corpus (tests/fuzz/corpus/TARGET)
# New inputs collect in build-test/tests/fuzz/work/TARGET. A crash leaves its input in
# build-test/tests/fuzz/crashes/; once fixed, commit it to tests/fuzz/regressions/TARGET/,
# where every run (and the test command) replays it.
set -euo pipefail
cd "$(dirname "$0")/.."

targets() { sed -n 's/^lumiscribe_fuzz_target(\([a-z_]*\) .*/\1/p' tests/fuzz/CMakeLists.txt; }

merge=""
case ${1:-} in
  --list)
    targets
    exit 0
    ;;
  --merge)
    merge=1
    shift
    ;;
  "" | -h | --help)
    sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
target=${1:?which target? see --list}
seconds=${2:-0}
if ! targets | grep -qx "$target"; then
  echo "no fuzz target $target; the targets are:" >&2
  targets >&2
  exit 2
fi

./scripts/build.sh --test --target "$target"

dir=build-test/tests/fuzz
corpus=tests/fuzz/corpus/$target
regressions=tests/fuzz/regressions/$target
mkdir -p "$dir/work/$target" "$dir/crashes" "$corpus"
if [ -n "$merge" ]; then
  # Only inputs that add coverage to what the committed corpus already reaches are copied in.
  exec "$dir/$target" -merge=1 "$corpus" "$dir/work/$target"
fi
inputs=("$dir/work/$target" "$corpus")
[ -d "$regressions" ] && inputs+=("$regressions")
exec "$dir/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$dir/crashes/$target-" "${inputs[@]}"
