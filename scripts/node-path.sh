# Sourced by the setup, build and test scripts (from the repository's root): finds a Node that
# satisfies package.json's engines field and puts it first on PATH. That is the system's Node
# when it is new enough, otherwise the one that setup.sh installs into tools/node.

PROJECT_NODE_BIN="$PWD/tools/node/node_modules/.bin"

# The engines.node range of package.json, read without Node (it may not be installed yet).
node_required_range() {
  tr -d '\n' <package.json | grep -o '"engines": *{[^}]*}' | grep -o '"node": *"[^"]*"' |
    sed 's/.*"\([^"]*\)"$/\1/'
}

# Prints the three numbers of a version ("v20.19.2", "20.19", "20.x"); missing or wildcard
# parts are 0, a pre-release or build suffix is dropped.
_semver_parts() {
  local v=${1#v}
  v=${v%%[-+]*}
  local IFS=.
  local -a p=($v)
  local i out=()
  for i in 0 1 2; do
    case ${p[i]:-0} in
      x | X | '*') out+=(0) ;;
      *) out+=("$((10#${p[i]:-0}))") ;;
    esac
  done
  echo "${out[@]}"
}

# How many parts of a range's version were given (wildcards do not count): "20.19" -> 2.
_semver_given() {
  local v=${1#v} n=0 part
  v=${v%%[-+]*}
  local IFS=.
  for part in $v; do
    case $part in x | X | '*') break ;; esac
    n=$((n + 1))
  done
  echo "$n"
}

# Compares two versions: prints -1, 0 or 1.
_semver_compare() {
  local -a a=($(_semver_parts "$1")) b=($(_semver_parts "$2"))
  local i
  for i in 0 1 2; do
    ((a[i] < b[i])) && { echo -1; return; }
    ((a[i] > b[i])) && { echo 1; return; }
  done
  echo 0
}

# The version just above everything that matches the first `given` parts of a version:
# (20.19.0, 2) -> 20.20.0, (20.19.0, 1) -> 21.0.0.
_semver_bump() {
  local -a p=($(_semver_parts "$1"))
  case $2 in
    0) echo "999999.0.0" ;;
    1) echo "$((p[0] + 1)).0.0" ;;
    2) echo "${p[0]}.$((p[1] + 1)).0" ;;
    *) echo "${p[0]}.${p[1]}.$((p[2] + 1))" ;;
  esac
}

# Whether VERSION satisfies one comparator (">=20.19", "^22.13.0", "<25", "24", "~20.19").
_semver_comparator() {
  local version=$1 comparator=$2 op v given cmp
  op=${comparator%%[0-9vxX*]*}
  v=${comparator#"$op"}
  [[ $v =~ ^v?[0-9xX*]+(\.[0-9xX*]+){0,2}([-+].*)?$ ]] || return 1
  given=$(_semver_given "$v")
  cmp=$(_semver_compare "$version" "$v")
  case $op in
    '>=') ((cmp >= 0)) ;;
    '<=') [ "$(_semver_compare "$version" "$(_semver_bump "$v" "$given")")" -lt 0 ] ;;
    '>') [ "$(_semver_compare "$version" "$(_semver_bump "$v" "$given")")" -ge 0 ] ;;
    '<') ((cmp < 0)) ;;
    '^')
      local -a p=($(_semver_parts "$v"))
      local upto=1
      # ^0.y.z allows only 0.y.*, ^0.0.z only 0.0.z.
      if ((p[0] == 0 && given >= 2)); then
        upto=2
        ((p[1] == 0 && given >= 3)) && upto=3
      fi
      ((given < upto)) && upto=$given
      ((cmp >= 0)) && [ "$(_semver_compare "$version" "$(_semver_bump "$v" "$upto")")" -lt 0 ]
      ;;
    '~')
      local upto=2
      ((given < 2)) && upto=$given
      ((cmp >= 0)) && [ "$(_semver_compare "$version" "$(_semver_bump "$v" "$upto")")" -lt 0 ]
      ;;
    '' | '=') ((cmp >= 0)) && [ "$(_semver_compare "$version" "$(_semver_bump "$v" "$given")")" -lt 0 ] ;;
    *) return 1 ;;
  esac
}

# Whether VERSION satisfies RANGE: alternatives joined by "||", each a list of comparators
# that must all hold; an empty range allows any version. Other range forms (hyphen ranges) are not used here and never match.
node_version_satisfies() {
  local version=$1 range=$2 alternative comparator ok
  local -a comparators
  [ -n "$version" ] || return 1
  [ -n "$range" ] || return 0
  # "|| " splits alternatives; ">= 20" is the same comparator as ">=20".
  range=$(printf '%s' "$range" | sed -e 's/\([<>=^~]\) */\1/g')
  while [ -n "$range" ]; do
    alternative=${range%%||*}
    if [ "$alternative" = "$range" ]; then range=""; else range=${range#*||}; fi
    ok=1
    read -r -a comparators <<<"$alternative"
    for comparator in "${comparators[@]}"; do
      case $comparator in '*' | x | X) continue ;; esac
      _semver_comparator "$version" "$comparator" || { ok=0; break; }
    done
    ((ok)) && return 0
  done
  return 1
}

# The version of `node` on PATH, empty when there is none.
node_version_on_path() {
  command -v node >/dev/null 2>&1 && node --version 2>/dev/null || true
}

# Puts a Node that satisfies package.json first on PATH and says which one it is, or explains
# what to do and fails.
use_suitable_node() {
  local required version
  required=$(node_required_range)
  version=$(node_version_on_path)
  if node_version_satisfies "$version" "$required"; then
    return 0
  fi
  if [ -x "$PROJECT_NODE_BIN/node" ] &&
    node_version_satisfies "$("$PROJECT_NODE_BIN/node" --version)" "$required"; then
    export PATH="$PROJECT_NODE_BIN:$PATH"
    return 0
  fi
  echo "No Node that satisfies package.json ($required) is on PATH (found: ${version:-none})." >&2
  echo "Run ./scripts/setup.sh: it installs one into tools/node." >&2
  return 1
}
