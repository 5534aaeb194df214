#!/usr/bin/env bash
# Checks that the C++ lines changed since a base commit are laid out as
# .clang-format says. Only changed lines of changed *.cpp and *.h files are
# looked at (uncommitted edits included; files git does not track yet are
# not), so code written before .clang-format existed passes until it is
# touched.
#
#   bash scripts/check-format.sh [BASE]
#
# BASE is a commit; without it MORVANE_FORMAT_BASE, else the merge base
# with origin/main, else the previous commit (HEAD~1). When HEAD is a merge
# and no base is given, only uncommitted edits are checked: the merged
# commits were checked on their own branch. A clone with no earlier commit
# to compare with (a single commit, or a shallow clone cut at HEAD) has
# nothing to check and passes.
#
# Exits 0 when the changed lines are formatted, 1 with the diff that would
# format them otherwise (`git diff -U0 BASE | clang-format-diff-14 -p1 -i`
# makes those edits), 2 on a usage error.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { sed -n '2,19s/^# \{0,1\}//p' "$0"; }
if [[ ${1:-} == -h || ${1:-} == --help ]]; then
  usage
  exit 0
fi
if [[ $# -gt 1 ]]; then
  usage >&2
  exit 2
fi

first_of() {
  local p
  for p in "$@"; do
    if command -v "$p" >/dev/null 2>&1; then
      echo "$p"
      return 0
    fi
  done
  return 1
}
format=$(first_of clang-format-14 clang-format) || {
  echo "check-format: clang-format not found (Debian package clang-format)" >&2
  exit 2
}
format_diff=$(first_of clang-format-diff-14 clang-format-diff) || {
  echo "check-format: clang-format-diff not found (Debian package clang-format)" >&2
  exit 2
}

has_commit() { git rev-parse -q --verify "$1^{commit}" >/dev/null 2>&1; }

base=${1:-${MORVANE_FORMAT_BASE:-}}
if [[ -n $base ]]; then
  if ! has_commit "$base"; then
    echo "check-format: $base is not a commit here" >&2
    exit 2
  fi
elif has_commit origin/main && merge_base=$(git merge-base HEAD origin/main 2>/dev/null); then
  base=$merge_base
elif has_commit HEAD^2; then
  base=HEAD
elif has_commit HEAD~1; then
  base=HEAD~1
else
  echo "check-format: no earlier commit to compare with; nothing to check"
  exit 0
fi

# -U0: only the changed lines, which clang-format-diff hands to clang-format
# as line ranges; deleted files have nothing to format.
changes=$(git diff -U0 --no-color --no-ext-diff --diff-filter=d "$base" -- '*.cpp' '*.h')
if [[ -z $changes ]]; then
  echo "check-format: no C++ lines changed since $(git rev-parse --short "$base")"
  exit 0
fi
diff=$(printf '%s\n' "$changes" | "$format_diff" -p1 -binary "$format" -regex '.*\.(cpp|h)')
if [[ -n $diff ]]; then
  printf '%s\n' "$diff"
  echo "check-format: the lines above, changed since $(git rev-parse --short "$base"), are not formatted" \
    "as .clang-format says" >&2
  exit 1
fi
echo "check-format: C++ lines changed since $(git rev-parse --short "$base") are formatted"
