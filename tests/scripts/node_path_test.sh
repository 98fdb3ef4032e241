#!/usr/bin/env bash
# The check that decides whether the system's Node is new enough or setup.sh must install one.
set -u
cd "$(dirname "$0")/../.."
. scripts/node-path.sh

passed=0
failed=0
expect() {
  local want=$1 what=$2
  shift 2
  local got=no
  "$@" && got=yes
  if [ "$got" = "$want" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $what: got $got, want $want"
  fi
}

# want, version ("-" for no Node at all), range
while read -r want version range; do
  [ "$version" = - ] && version=""
  expect "$want" "$version against $range" node_version_satisfies "$version" "$range"
done <<'CASES'
yes v20.19.0 ^20.19.0 || ^22.13.0 || >=24
yes v20.20.2 ^20.19.0 || ^22.13.0 || >=24
no  v20.9.0  ^20.19.0 || ^22.13.0 || >=24
no  v18.20.4 ^20.19.0 || ^22.13.0 || >=24
no  v21.7.3  ^20.19.0 || ^22.13.0 || >=24
no  v22.12.0 ^20.19.0 || ^22.13.0 || >=24
yes v22.13.0 ^20.19.0 || ^22.13.0 || >=24
no  v23.11.0 ^20.19.0 || ^22.13.0 || >=24
yes v24.24.0 ^20.19.0 || ^22.13.0 || >=24
yes v26.0.0  ^20.19.0 || ^22.13.0 || >=24
no  -        ^20.19.0 || ^22.13.0 || >=24
yes v20.19.0 >=20.19
yes v20.19.0 >= 20.19
no  v20.18.9 >=20.19
yes v20.19.1 >20.19.0
no  v20.19.9 >20.19
yes v20.20.0 >20.19
yes v20.99.0 <=20
no  v21.0.0  <=20
no  v21.0.0  <21
yes v20.99.0 <21
yes v20.19.5 ~20.19.2
no  v20.20.0 ~20.19.2
yes v20.1.0  20
no  v21.0.0  20.x
yes v20.19.2 20.19.2
no  v20.19.3 =20.19.2
yes v0.2.9   ^0.2.1
no  v0.3.0   ^0.2.1
no  v0.0.4   ^0.0.3
yes v24.0.0-rc.1 >=24
yes v22.0.0  >=20 <23
no  v23.0.0  >=20 <23
yes v1.0.0   *
no  v20.0.0  1.0.0 - 30.0.0
CASES

expect yes "any version against an empty range" node_version_satisfies v18.20.4 ""
expect no "no Node against an empty range" node_version_satisfies "" ""

# engines.node is read without Node, from package.json as Prettier writes it or on one line,
# and never from another "node" key.
fixture=$(mktemp -d)
trap 'rm -rf "$fixture"' EXIT
printf '{\n  "name": "x",\n  "volta": {\n    "node": "18.0.0"\n  },\n  "engines": {\n    "npm": ">=10",\n    "node": "^20.19.0 || >=22.12.0"\n  }\n}\n' >"$fixture/multi.json"
printf '{"name": "x", "engines": {"node": ">=24"}, "volta": {"node": "18.0.0"}}\n' >"$fixture/one.json"
for name in multi one; do
  cp "$fixture/$name.json" "$fixture/package.json"
  range=$(cd "$fixture" && node_required_range)
  want=$([ $name = multi ] && echo "^20.19.0 || >=22.12.0" || echo ">=24")
  expect yes "engines.node of the $name-line package.json is \"$range\"" test "$range" = "$want"
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
