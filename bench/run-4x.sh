#!/usr/bin/env bash
# The 4.x case of the benchmark: a generated Spine 4.2 file, a 4.2 file of
# many small animations (morvane-gen --kind many4: 200,000 of them in the
# full run), one 4.2 timeline of a million keys (with curves, and without
# any, as a recorded motion is exported) and a folder of 4.x files of
# export sizes, rolled back to 3.7 by morvane-cli, beside today's 3.8 -> 3.7
# rollback of a 3.8 file of the same size and a Node.js round trip
# (JSON.parse, then JSON.stringify) of the 4.2 file. Every figure of one
# table comes from one run of this script, the programs alternated.
#
#   bash bench/run-4x.sh              # 100 MB, 20 MB of small animations, a million keys and 300 files, 3 runs; table in docs/bench-4x.md
#   bash bench/run-4x.sh --quick      # 5 MB, 2 MB, 100,000 keys and 20 files, 1 run; table in the work folder (CI)
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$ROOT/build-bench
SIZE_MB=100
MANY_MB=20
FOLDER=300
RUNS=3
REPORT=$ROOT/docs/bench-4x.md
while [[ $# -gt 0 ]]; do
  case $1 in
    --quick) SIZE_MB=5; MANY_MB=2; FOLDER=20; RUNS=1; REPORT= ;;
    --size-mb) SIZE_MB=$2; shift ;;
    --folder) FOLDER=$2; shift ;;
    --runs) RUNS=$2; shift ;;
    --build-dir) BUILD=$(realpath -m "$2"); shift ;;
    *) echo "usage: bash bench/run-4x.sh [--quick] [--size-mb N] [--folder N] [--runs N] [--build-dir DIR]" >&2; exit 2 ;;
  esac
  shift
done
WORK=$BUILD/bench-4x
[[ -n $REPORT ]] || REPORT=$WORK/bench-4x.md
[[ -d $ROOT/tests/runtime/node_modules ]] || (cd "$ROOT/tests/runtime" && npm ci --silent)

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVANE_BUILD_BENCH=ON \
  -DMORVANE_BUILD_TESTS=OFF -DMORVANE_BUILD_UI=OFF >/dev/null
cmake --build "$BUILD" --target morvane-gen morvane-cli morvane_skel_tool -j "$(nproc)" >&2
CLI=$BUILD/cli/morvane-cli

# --- files: made once per size and count ---------------------------------------------
mkdir -p "$WORK"
LARGE=$WORK/large-$SIZE_MB/large.json
if [[ ! -f $LARGE ]]; then
  rm -rf "$WORK/large-$SIZE_MB"
  node "$ROOT/tests/runtime/generate.mjs" --out "$WORK/large-$SIZE_MB" --large "$SIZE_MB" >&2
fi
# The same rig as a 4.2 .skel, written by our own binary writer, and what
# its rollback to a 3.8 .skel writes: the binary case, beside its I/O floor
# (read the input, write as many bytes as the output, sync them).
SKEL=$WORK/large-$SIZE_MB/large.skel
[[ -f $SKEL ]] || "$BUILD/tests/morvane_skel_tool" write 4.2 "$LARGE" "$SKEL" 2>/dev/null ||
  "$BUILD/bench/morvane_skel_tool" write 4.2 "$LARGE" "$SKEL"
SKEL_OUT=$WORK/large-$SIZE_MB/large38.skel
"$CLI" -q --force --to 3.8 -o "$SKEL_OUT" "$SKEL" >/dev/null 2>&1
skel_bytes=$(stat -c %s "$SKEL")
skel_out_bytes=$(stat -c %s "$SKEL_OUT")
OLD=$WORK/old-$SIZE_MB.json
[[ -f $OLD ]] || "$BUILD/bench/morvane-gen" --kind ordinary --size "${SIZE_MB}MB" --seed 1 -o "$OLD"
MANY=$WORK/many4-$MANY_MB.json
[[ -f $MANY ]] || "$BUILD/bench/morvane-gen" --kind many4 --size "${MANY_MB}MB" --seed 1 -o "$MANY"
many_animations=$(grep -cP '^\t"c\d+":' "$MANY")
# One rotate timeline of a million keys (a tenth as many with --quick): what
# a key costs in memory, the file itself being small.
KEYS=1000000
[[ $SIZE_MB -ge 100 ]] || KEYS=100000
KEYS_FILE=$WORK/keys-$KEYS.json
[[ -f $KEYS_FILE ]] || "$BUILD/bench/morvane-gen" --keys "$KEYS" --seed 1 -o "$KEYS_FILE"
PLAIN_FILE=$WORK/keys-plain-$KEYS.json
[[ -f $PLAIN_FILE ]] || "$BUILD/bench/morvane-gen" --keys "$KEYS" --curve-every 0 --seed 1 -o "$PLAIN_FILE"
FOLDER_DIR=$WORK/folder-$FOLDER
if [[ ! -d $FOLDER_DIR ]]; then
  node "$ROOT/tests/runtime/generate.mjs" --out "$FOLDER_DIR" --folder "$FOLDER" >&2
fi
# Only the skeletons: atlases would be rolled back beside them.
find "$FOLDER_DIR" -name '*.atlas' -delete
# The 3.8 forms of the same files, made by this build: what the 4.x rollback
# writes is most of the work, so today's 3.8 -> 3.7 rollback of that very
# text shows what its size alone costs.
SAME=$WORK/same-$SIZE_MB/large38.json
SAME_DIR=$WORK/same-folder-$FOLDER
rm -rf "$WORK/same-$SIZE_MB" "$SAME_DIR"
mkdir -p "$WORK/same-$SIZE_MB"
"$CLI" -q --to 3.8 -o "$SAME" "$LARGE" >/dev/null 2>&1
"$CLI" -q --to 3.8 -r -d "$SAME_DIR" "$FOLDER_DIR" >/dev/null 2>&1
bytes_of() { find "$1" -name '*.json' ! -name '*37.json' -printf '%s\n' | awk '{s += $1} END {print s}'; }
folder_bytes=$(bytes_of "$FOLDER_DIR")
same_folder_bytes=$(bytes_of "$SAME_DIR")
large_bytes=$(stat -c %s "$LARGE")
same_bytes=$(stat -c %s "$SAME")
old_bytes=$(stat -c %s "$OLD")
many_bytes=$(stat -c %s "$MANY")
keys_bytes=$(stat -c %s "$KEYS_FILE")
plain_bytes=$(stat -c %s "$PLAIN_FILE")

# --- runs: seconds and peak memory, the best of RUNS each, alternated -----------------
declare -A best_s best_kb
measure() {  # name command...
  local name=$1; shift
  local out s kb
  /usr/bin/time -o "$WORK/time.txt" -f '%e %M' "$@" >/dev/null 2>&1 || true
  out=$(tail -1 "$WORK/time.txt")
  s=${out% *}; kb=${out#* }
  if [[ -z ${best_s[$name]:-} ]] || awk -v a="$s" -v b="${best_s[$name]}" 'BEGIN {exit !(a < b)}'; then
    best_s[$name]=$s; best_kb[$name]=$kb
  fi
}
for ((r = 0; r < RUNS; r++)); do
  measure large4 "$CLI" -q --force "$LARGE"
  measure old38 "$CLI" -q --force "$OLD"
  measure many4 "$CLI" -q --force "$MANY"
  measure keys "$CLI" -q --force "$KEYS_FILE"
  measure plain "$CLI" -q --force "$PLAIN_FILE"
  measure node node -e 'const fs = require("fs"); const [i, o] = process.argv.slice(1);
    fs.writeFileSync(o, JSON.stringify(JSON.parse(fs.readFileSync(i, "utf8"))));' "$LARGE" "$WORK/node-out.json"
  find "$FOLDER_DIR" -name '*37.json' -delete
  measure folder "$CLI" -q --force -r "$FOLDER_DIR"
  measure skel "$CLI" -q --force --to 3.8 -o "$SKEL_OUT" "$SKEL"
  measure skelfloor sh -c 'cat "$1" >/dev/null && head -c "$2" /dev/zero >"$3" && sync "$3"' sh \
    "$SKEL" "$skel_out_bytes" "$WORK/floor.skel"
  measure same "$CLI" -q --force "$SAME"
  find "$SAME_DIR" -name '*37.json' -delete
  measure samefolder "$CLI" -q --force -r "$SAME_DIR"
done

mbs() { awk -v b="$1" -v s="$2" 'BEGIN {printf "%.0f", b / 1e6 / (s > 0 ? s : 0.001)}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
{
  echo "| case | input | seconds (best of $RUNS) | MB/s | peak memory | memory / input |"
  echo "|---|--:|--:|--:|--:|--:|"
  row() {  # label name bytes
    echo "| $1 | $(awk -v b="$3" 'BEGIN {printf "%.1f MB", b / 1e6}') | ${best_s[$2]} | $(mbs "$3" "${best_s[$2]}") | $(awk -v k="${best_kb[$2]}" 'BEGIN {printf "%.0f MB", k / 1024}') | $(ratio "$(( ${best_kb[$2]} * 1024 ))" "$3") |"
  }
  row "4.2 file to 3.7 (morvane-cli)" large4 "$large_bytes"
  row "3.8 file to 3.7 (morvane-cli)" old38 "$old_bytes"
  row "4.2 file of $many_animations small animations to 3.7 (morvane-cli)" many4 "$many_bytes"
  row "4.2 rotate timeline of $KEYS keys to 3.7 (morvane-cli)" keys "$keys_bytes"
  row "the same without curves to 3.7 (morvane-cli)" plain "$plain_bytes"
  row "4.2 file, Node.js JSON.parse + JSON.stringify" node "$large_bytes"
  row "the 4.2 file as .skel to a 3.8 .skel (morvane-cli)" skel "$skel_bytes"
  row "its I/O floor (read it, write $(awk -v b="$skel_out_bytes" 'BEGIN {printf "%.1f MB", b / 1e6}'), sync)" skelfloor "$skel_bytes"
  row "folder of $FOLDER 4.x files to 3.7 (morvane-cli -r)" folder "$folder_bytes"
  row "the 4.2 file's 3.8 form to 3.7 (morvane-cli)" same "$same_bytes"
  row "the folder's 3.8 forms to 3.7 (morvane-cli -r)" samefolder "$same_folder_bytes"
  echo
  echo "Many small animations against the 4.2 file (speed): $(ratio "$(mbs "$many_bytes" "${best_s[many4]}")" "$(mbs "$large_bytes" "${best_s[large4]}")")"
  echo "4.2 against 3.8 (speed): $(ratio "$(mbs "$large_bytes" "${best_s[large4]}")" "$(mbs "$old_bytes" "${best_s[old38]}")"); against Node.js (time): $(ratio "${best_s[node]}" "${best_s[large4]}")"
  if awk -v f="${best_s[skelfloor]}" 'BEGIN {exit !(f > 0)}'; then
    echo ".skel to .skel against its I/O floor (time): $(ratio "${best_s[skel]}" "${best_s[skelfloor]}")"
  else
    echo ".skel to .skel against its I/O floor (time): the floor is below the timer's 0.01 s"
  fi
  echo "Against today's rollback of their own 3.8 forms (time): the 4.2 file $(ratio "${best_s[same]}" "${best_s[large4]}"), the folder $(ratio "${best_s[samefolder]}" "${best_s[folder]}")"
} | tee "$REPORT"
