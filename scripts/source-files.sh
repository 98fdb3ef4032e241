# shellcheck shell=bash
# Sourced by the test and tidy scripts (from the repository's root).

# Prints the files matching git pathspecs of the form 'folder/*.ext', NUL-separated: from git
# where the tree is a checkout, else (a source tarball has no .git) from the folders themselves.
source_files() {
  if command -v git >/dev/null && [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$(pwd -P)" ]; then
    git ls-files -z -- "$@"
  else
    local pattern
    for pattern in "$@"; do
      find "${pattern%%/*}" -type f -name "${pattern#*/}" -print0
    done
  fi
}
