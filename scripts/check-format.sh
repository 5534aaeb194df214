#!/usr/bin/env bash
# Checks that every C++ source git tracks (*.cpp and *.h) is laid out as
# .clang-format says, whole files, so that a file is never half in one
# layout and half in another.
#
#   bash scripts/check-format.sh [--fix] [FILE...]
#
# Without FILEs every tracked source is looked at (uncommitted edits
# included; files git does not track yet are not, unless named). --fix
# formats them in place instead of checking.
#
# Exits 0 when they are formatted, 1 with the names of those that are not
# (and clang-format's own account of the first lines at fault), 2 on a
# usage error.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { sed -n '2,14s/^# \{0,1\}//p' "$0"; }
fix=0
files=()
for arg in "$@"; do
  case "$arg" in
    -h | --help)
      usage
      exit 0
      ;;
    --fix) fix=1 ;;
    -*)
      usage >&2
      exit 2
      ;;
    *) files+=("$arg") ;;
  esac
done

format=""
for p in clang-format-14 clang-format; do
  if command -v "$p" >/dev/null 2>&1; then
    format=$p
    break
  fi
done
if [[ -z $format ]]; then
  echo "check-format: clang-format not found (Debian package clang-format)" >&2
  exit 2
fi

if [[ ${#files[@]} -eq 0 ]]; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
fi
if [[ ${#files[@]} -eq 0 ]]; then
  echo "check-format: no C++ sources"
  exit 0
fi

if [[ $fix -eq 1 ]]; then
  printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 32 "$format" -i
  echo "check-format: ${#files[@]} sources formatted"
  exit 0
fi

# --dry-run names each place that would change; -Werror makes that a failure.
mapfile -t bad < <(printf '%s\0' "${files[@]}" |
  xargs -0 -P "$(nproc)" -n 1 sh -c '"$0" --dry-run -Werror "$1" >/dev/null 2>&1 || echo "$1"' "$format" |
  sort)
if [[ ${#bad[@]} -gt 0 ]]; then
  "$format" --dry-run "${bad[0]}" 2>&1 | head -n 20 >&2
  printf 'check-format: not formatted: %s\n' "${bad[@]}" >&2
  echo "check-format: run 'bash scripts/check-format.sh --fix' to format them as .clang-format says" >&2
  exit 1
fi
echo "check-format: all ${#files[@]} C++ sources are formatted"
