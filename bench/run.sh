#!/usr/bin/env bash
# Builds the benchmark, makes skeleton files of the sizes asked for, times
# Morvane, the Node.js and Python peers and `cat` on them, prints the tables
# (Markdown), writes the data file and draws the chart. Then the batch case:
# a folder of a few hundred skeletons of export sizes, rolled back by
# morvane-cli and by one Node.js process. Last the rerun: folders of
# thousands of small skeletons beside their outputs, given to morvane-cli
# again (docs/bench-rerun.md).
#
#   bash bench/run.sh               # 1, 10 and 100 MB and the folder; figures and chart in docs/
#   bash bench/run.sh --quick       # one 1 MB file of each kind, a small folder, 2 runs (CI)
#   bash bench/run.sh --batch-only  # only the folder; replaces its part of docs/bench.md and .tsv
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$ROOT/build-bench
WORK=
SIZES=1MB,10MB,100MB
SPECIAL=1MB,10MB
SEED=1
RUNS=
QUICK=0
BATCH=1
SINGLE=1
BATCH_FILES=
RERUN_FILES=
RERUN_VS=
COMPARE=1
PLOT=
DATA=
REPORT=

usage() {
  cat <<'USAGE'
usage: bash bench/run.sh [options]
  --quick               one 1 MB file of each kind, a folder of 40 and 2 runs; results stay in the work folder
  --batch-only          only the folder case (its part of the table and data file is replaced)
  --no-batch            no folder case
  --batch-files N       skeletons in the folder (default 400; quick: 40)
  --rerun-files LIST    skeletons in each rerun folder, comma-separated, or none (default 5000,20000; quick: 500)
  --rerun-vs CLI        another morvane-cli (an older build) timed on the reruns too, taking turns
  --sizes LIST          ordinary file sizes, comma-separated (default 1MB,10MB,100MB)
  --special-sizes LIST  sizes of the 512-deep and 1 MB string files, or none (default 1MB,10MB)
  --seed N              generator seed (default 1)
  --runs N              runs of each program per file (default: by size; the folder: 5)
  --build-dir DIR       build folder (default build-bench)
  --work-dir DIR        generated files and outputs (default BUILD/bench-work)
  --data FILE           data file (default docs/bench.tsv; quick: in the work folder)
  --plot FILE|none      chart (default docs/bench.png; quick: in the work folder)
  --no-compare          do not compare Morvane's outputs with the peers' (Python; Node.js for the folder)
USAGE
}

while [[ $# -gt 0 ]]; do
  case $1 in
    --quick) QUICK=1 ;;
    --batch-only) SINGLE=0; BATCH=1 ;;
    --no-batch) BATCH=0 ;;
    --batch-files) BATCH_FILES=$2; shift ;;
    --rerun-files) RERUN_FILES=$2; shift ;;
    --rerun-vs) RERUN_VS=$(realpath -m "$2"); shift ;;
    --sizes) SIZES=$2; shift ;;
    --special-sizes) SPECIAL=$2; shift ;;
    --seed) SEED=$2; shift ;;
    --runs) RUNS=$2; shift ;;
    --build-dir) BUILD=$(realpath -m "$2"); shift ;;
    --work-dir) WORK=$(realpath -m "$2"); shift ;;
    --data) DATA=$(realpath -m "$2"); shift ;;
    --plot) PLOT=$2; [[ $PLOT == none ]] || PLOT=$(realpath -m "$2"); shift ;;
    --no-compare) COMPARE=0 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "run.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
  shift
done

WORK=${WORK:-$BUILD/bench-work}
if [[ $QUICK == 1 ]]; then
  SIZES=1MB
  SPECIAL=1MB
  RUNS=${RUNS:-2}
  BATCH_FILES=${BATCH_FILES:-40}
  RERUN_FILES=${RERUN_FILES:-500}
  RERUN_REPORT=$WORK/bench-rerun.md
  DATA=${DATA:-$WORK/bench.tsv}
  PLOT=${PLOT:-$WORK/bench.png}
  REPORT=$WORK/bench.md
else
  DATA=${DATA:-$ROOT/docs/bench.tsv}
  PLOT=${PLOT:-$ROOT/docs/bench.png}
  REPORT=$ROOT/docs/bench.md
fi
BATCH_FILES=${BATCH_FILES:-400}
RERUN_FILES=${RERUN_FILES:-5000,20000}
RERUN_REPORT=${RERUN_REPORT:-$ROOT/docs/bench-rerun.md}
[[ $SINGLE == 1 || $BATCH == 1 ]] || { echo "run.sh: nothing to run" >&2; exit 2; }
mkdir -p "$WORK/files" "$WORK/out" "$(dirname "$DATA")" "$(dirname "$REPORT")"

# --- build ---------------------------------------------------------------
echo "== building into $BUILD" >&2
GENERATOR=()
if [[ ! -f $BUILD/CMakeCache.txt ]] && command -v ninja >/dev/null; then GENERATOR=(-G Ninja); fi
cmake -S "$ROOT" -B "$BUILD" "${GENERATOR[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DMORVANE_BUILD_BENCH=ON -DMORVANE_BUILD_TESTS=OFF -DMORVANE_BUILD_UI=OFF >/dev/null
cmake --build "$BUILD" --target morvane-gen morvane-bench morvane-cli -j "$(nproc)" >&2
GEN=$BUILD/bench/morvane-gen
BENCH=$BUILD/bench/morvane-bench
CLI=$BUILD/cli/morvane-cli

# --- files -----------------------------------------------------------------
FILES=()
make_file() {  # kind size
  local f=$WORK/files/$1-$2.json stamp=$WORK/files/$1-$2.seed
  if [[ ! -f $f || $GEN -nt $f || $(cat "$stamp" 2>/dev/null) != "$SEED" ]]; then
    "$GEN" --kind "$1" --size "$2" --seed "$SEED" -o "$f"
    echo "$SEED" >"$stamp"
  fi
  FILES+=("$f")
}
if [[ $SINGLE == 1 ]]; then
  IFS=, read -ra sizes <<<"$SIZES"
  for s in "${sizes[@]}"; do make_file ordinary "$s"; done
  if [[ $SPECIAL != none ]]; then
    IFS=, read -ra specials <<<"$SPECIAL"
    for s in "${specials[@]}"; do make_file deep "$s"; make_file string "$s"; done
  fi
fi

# The folder holds nothing but the generated skeletons: the programs roll
# back every .json in it.
BATCH_DIR=$WORK/batch
if [[ $BATCH == 1 ]]; then
  stamp="$BATCH_FILES files, seed $SEED"
  if [[ ! -d $BATCH_DIR || $GEN -nt $BATCH_DIR || $(cat "$WORK/batch.stamp" 2>/dev/null) != "$stamp" ]]; then
    rm -rf "$BATCH_DIR"
    mkdir -p "$BATCH_DIR"
    "$GEN" --batch "$BATCH_FILES" --seed "$SEED" --out-dir "$BATCH_DIR"
    echo "$stamp" >"$WORK/batch.stamp"
  fi
fi

# --- run -------------------------------------------------------------------
CPU=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
MEM=$(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo)
NODE_V=$(node --version 2>/dev/null || echo none)
PY_V=$(python3 --version 2>/dev/null | cut -d' ' -f2 || echo none)
MACHINE="$(nproc) cores, $CPU, $MEM; Linux $(uname -r); Node.js $NODE_V, Python ${PY_V:-none}"
echo "== running on $MACHINE" >&2

rc=0
LOAD=$(cut -d' ' -f1-3 /proc/loadavg)
if [[ $SINGLE == 1 ]]; then
  set +e
  {
    echo "## Morvane benchmark, $(date -u +%Y-%m-%d)"
    echo
    echo "Machine: $MACHINE; load average before the run: $LOAD."
    echo "Generated files, seed $SEED."
    echo
    "$BENCH" --cli "$CLI" --out "$WORK/out" --data "$DATA" --plot-data "$WORK/plot.dat" \
      ${RUNS:+--runs "$RUNS"} "${FILES[@]}"
  } | tee "$REPORT"
  brc=${PIPESTATUS[0]}
  set -e
  [[ $brc == 0 ]] || { echo "== morvane-bench failed (exit $brc)" >&2; rc=1; }
fi

# --- the folder ----------------------------------------------------------------
# Its section closes the table and its rows close the data file; run alone,
# it replaces only those.
BATCH_MARK='<!-- batch: bench/run.sh --batch-only replaces from here to the end -->'
if [[ $BATCH == 1 ]]; then
  BATCH_LOAD=$(cut -d' ' -f1-3 /proc/loadavg)
  rm -rf "$WORK/out/batch"
  set +e
  {
    echo "$BATCH_MARK"
    echo
    echo "### A folder of skeletons, whole processes, $(date -u +%Y-%m-%d)"
    echo
    echo "Machine: $MACHINE; load average before the run: $BATCH_LOAD."
    echo "Generated by \`morvane-gen --batch $BATCH_FILES --seed $SEED\`: sizes from 50 KB to 2 MB, most of them small."
    echo
    "$BENCH" --batch "$BATCH_DIR" --cli "$CLI" --out "$WORK/out" --data "$WORK/batch.tsv" ${RUNS:+--runs "$RUNS"}
  } >"$WORK/batch.md"
  brc=$?
  set -e
  cat "$WORK/batch.md"
  [[ $brc == 0 ]] || { echo "== morvane-bench --batch failed (exit $brc)" >&2; rc=1; }

  if [[ $SINGLE == 1 ]]; then
    { echo; cat "$WORK/batch.md"; } >>"$REPORT"
    tail -n +2 "$WORK/batch.tsv" >>"$DATA"
  else
    # Keep what an earlier run wrote above the folder's part.
    if [[ -f $REPORT ]]; then
      awk -v mark="$BATCH_MARK" '$0 == mark { exit } { line[++n] = $0 }
        END { while (n > 0 && line[n] == "") n--; for (i = 1; i <= n; i++) print line[i]; if (n) print "" }' \
        "$REPORT" >"$WORK/report.kept"
      cat "$WORK/report.kept" "$WORK/batch.md" >"$REPORT"
    else
      cp "$WORK/batch.md" "$REPORT"
    fi
    if [[ -f $DATA ]]; then
      # Rows of earlier runs: without the folder's, and with the files column.
      awk -F'\t' -v OFS='\t' 'NR == 1 { extend = $NF != "files" }
        NR == 1 || $2 != "batch" { if (extend) $0 = $0 OFS (NR == 1 ? "files" : 1); print }' "$DATA" >"$WORK/data.kept"
      { cat "$WORK/data.kept"; tail -n +2 "$WORK/batch.tsv"; } >"$DATA"
    else
      cp "$WORK/batch.tsv" "$DATA"
    fi
  fi
fi

# --- the rerun ------------------------------------------------------------------
# Small skeletons, so that the plan, not the rollback, shows: a rerun reads
# every output to tell it is ours and rolls every input back again, all
# linear in the folder's size, and nothing in the plan may grow faster.
if [[ $RERUN_FILES != none && ($SINGLE == 1 || $BATCH == 1) ]]; then
  {
    echo "### A folder rerun beside its outputs, whole processes, $(date -u +%Y-%m-%d)"
    echo
    echo "Machine: $MACHINE; load average before the run: $(cut -d' ' -f1-3 /proc/loadavg)."
    echo
  } >"$RERUN_REPORT"
  IFS=, read -ra reruns <<<"$RERUN_FILES"
  for n in "${reruns[@]}"; do
    dir=$WORK/rerun-$n
    stamp="$n files, seed $SEED"
    if [[ ! -d $dir || $GEN -nt $dir || $(cat "$dir.stamp" 2>/dev/null) != "$stamp" ]]; then
      rm -rf "$dir"
      mkdir -p "$dir"
      "$GEN" --batch "$n" --seed "$SEED" --min-size 2KB --max-size 2KB --out-dir "$dir"
      echo "$stamp" >"$dir.stamp"
    fi
    echo "== rerun of $n skeletons beside their outputs" >&2
    set +e
    {
      echo "Generated by \`morvane-gen --batch $n --seed $SEED --min-size 2KB --max-size 2KB\` (the smallest skeletons it makes)."
      echo
      "$BENCH" --rerun "$dir" --cli "$CLI" ${RERUN_VS:+--rerun-vs "$RERUN_VS"} --out "$WORK/out" \
        --data "$WORK/rerun-$n.tsv" ${RUNS:+--runs "$RUNS"}
      echo
    } >>"$RERUN_REPORT"
    brc=$?
    set -e
    [[ $brc == 0 ]] || { echo "== morvane-bench --rerun failed (exit $brc)" >&2; rc=1; }
  done
  cat "$RERUN_REPORT"
fi

# --- check the outputs -------------------------------------------------------
# The same edits as the Python peer, up to number formatting; the stages'
# output must be the CLI's byte for byte.
if [[ $COMPARE == 1 ]]; then
  echo "== comparing outputs" >&2
  for f in ${FILES[@]+"${FILES[@]}"}; do
    stem=$WORK/out/$(basename "$f" .json)
    if [[ -f $stem.morvane-cli.json && -f $stem.stages.json ]] && ! cmp -s "$stem.morvane-cli.json" "$stem.stages.json"; then
      echo "DIFFER: $stem.morvane-cli.json vs $stem.stages.json" >&2
      rc=1
    fi
    if [[ -f $stem.morvane-cli.json && -f $stem.python.json ]]; then
      python3 "$ROOT/bench/compare.py" "$stem.morvane-cli.json" "$stem.python.json" --check-format >&2 || rc=1
    elif [[ ! -f $stem.morvane-cli.json ]]; then
      echo "no output from morvane-cli for $f" >&2
      rc=1
    fi
  done
  # The folder: each of morvane-cli's outputs against the Node.js peer's, and
  # morvane-cli -j 1 writing the same bytes as morvane-cli.
  if [[ $BATCH == 1 ]]; then
    kept=$WORK/out/batch
    if [[ -d $kept/morvane-cli && -d $kept/node ]]; then
      python3 "$ROOT/bench/compare.py" "$kept/morvane-cli" "$kept/node" --check-format >&2 || rc=1
    elif [[ ! -d $kept/morvane-cli ]]; then
      echo "no outputs from morvane-cli for the folder" >&2
      rc=1
    fi
    if [[ -d $kept/morvane-cli && -d $kept/morvane-cli-j1 ]]; then
      if diff -rq "$kept/morvane-cli" "$kept/morvane-cli-j1" >&2; then
        echo "same: morvane-cli -j 1 wrote the bytes morvane-cli wrote, file for file" >&2
      else
        rc=1
      fi
    fi
  fi
fi

# --- chart -------------------------------------------------------------------
if [[ $PLOT != none && $SINGLE == 1 ]]; then
  if command -v gnuplot >/dev/null; then
    gnuplot -e "datafile='$WORK/plot.dat'; outfile='$PLOT'; machine='${MACHINE//\'/}; load average $LOAD'" "$ROOT/bench/plot.gp"
    echo "== chart: $PLOT" >&2
  else
    echo "== gnuplot not found: no chart drawn" >&2
  fi
fi
echo "== table: $REPORT; data: $DATA" >&2
[[ $RERUN_FILES == none ]] || echo "== rerun: $RERUN_REPORT" >&2
exit $rc
