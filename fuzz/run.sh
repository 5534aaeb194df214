#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs each for a bounded time.
#
#   fuzz/run.sh [--seconds N] [--target NAME] [--corpus DIR] [-- LIBFUZZER-ARGS...]
#
#   --seconds N    time per target (default 60)
#   --target NAME  run only this target (fuzz_parser, fuzz_rollback, fuzz_decode,
#                  fuzz_atlas, fuzz_binary);
#                  may be given more than once
#   --corpus DIR   keep each target's corpus in DIR/<target> (seeded from
#                  fuzz/corpus/<target>) so a later run goes on where this one
#                  stopped; by default a temporary copy is used and thrown away
#
# A crash, leak, sanitizer report or broken property fails the run; the input
# is kept in build-fuzz/artifacts/<target>/. The build directory can be changed
# with MORVANE_FUZZ_BUILD.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
corpus_root=""
targets=()
extra=()
while (($#)); do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --seconds=*) seconds="${1#*=}"; shift ;;
    --target) targets+=("$2"); shift 2 ;;
    --target=*) targets+=("${1#*=}"); shift ;;
    --corpus) corpus_root="$2"; shift 2 ;;
    --corpus=*) corpus_root="${1#*=}"; shift ;;
    --) shift; extra=("$@"); break ;;
    *) echo "usage: fuzz/run.sh [--seconds N] [--target NAME] [--corpus DIR] [-- LIBFUZZER-ARGS...]" >&2; exit 2 ;;
  esac
done
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "fuzz/run.sh: --seconds needs a whole number" >&2; exit 2; }
((${#targets[@]})) || targets=(fuzz_parser fuzz_rollback fuzz_decode fuzz_atlas fuzz_binary)

build="${MORVANE_FUZZ_BUILD:-build-fuzz}"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMORVANE_BUILD_FUZZ=ON -DMORVANE_SANITIZE=ON -DMORVANE_BUILD_UI=OFF -DMORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
status=0
for target in "${targets[@]}"; do
  if [[ -n "$corpus_root" ]]; then
    corpus="$corpus_root/$target"
  else
    corpus="$scratch/$target"
  fi
  mkdir -p "$corpus"
  cp -n fuzz/corpus/"$target"/* "$corpus"/ 2>/dev/null || true
  artifacts="$build/artifacts/$target"
  mkdir -p "$artifacts"
  # A target with a dictionary of its own (fuzz_atlas: atlas.dict) uses it.
  dict="fuzz/${target#fuzz_}.dict"
  [[ -f "$dict" ]] || dict=fuzz/json.dict
  echo "== $target: ${seconds}s"
  if ! "$build/fuzz/$target" -max_total_time="$seconds" -dict="$dict" -timeout=30 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" \
      "${extra[@]}" "$corpus"; then
    echo "fuzz/run.sh: $target failed; the input is in $artifacts/" >&2
    status=1
  fi
done
exit "$status"
