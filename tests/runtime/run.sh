#!/usr/bin/env bash
# Generates the 4.x fixtures, rolls each back to 3.8, 3.7, 3.6 and 3.5 with morvane-cli, and compares every
# output with its original pose by pose in the official runtimes. Exits non-zero on any failure.
#
#   tests/runtime/run.sh MORVANE_CLI [--report docs/runtime-report.md] [--seed N] [--keep DIR]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
usage() { echo "usage: $0 MORVANE_CLI [--report FILE.md] [--seed N] [--keep DIR]" >&2; exit 2; }
[[ $# -ge 1 ]] || usage
cli="$(realpath "$1")"; shift
report="" seed=1 keep=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --report) report="$(realpath -m "${2:?}")"; shift 2 ;;
    --seed) seed="${2:?}"; shift 2 ;;
    --keep) keep="$(realpath -m "${2:?}")"; shift 2 ;;
    *) usage ;;
  esac
done
[[ -x "$cli" ]] || { echo "run.sh: $cli is not an executable" >&2; exit 2; }
command -v node >/dev/null || { echo "run.sh: node is not installed" >&2; exit 2; }
[[ -d "$here/node_modules" ]] || { echo "run.sh: no $here/node_modules: run npm ci there (scripts/setup.sh does)" >&2; exit 2; }

if [[ -n "$keep" ]]; then
  work="$keep"; rm -rf "$work"; mkdir -p "$work"
else
  work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
fi
fixtures="$work/fixtures" reports="$work/reports"
mkdir -p "$reports"
node "$here/generate.mjs" --out "$fixtures" --seed "$seed" >/dev/null

# One line per fixture: version, skeleton and atlas, relative to the fixture folder.
node -e 'for (const f of JSON.parse(require("fs").readFileSync(process.argv[1])).files) console.log(f.version, f.json, f.atlas)' \
  "$fixtures/manifest.json" |
while read -r version json atlas; do
  for to in 3.8 3.7 3.6 3.5; do
    suffix="${to/./}"
    src="$fixtures/$json" src_atlas="$fixtures/$atlas"
    out="${src%.json}$suffix.json" out_atlas="${src_atlas%.atlas}$suffix.atlas"
    name="$(echo "${json%.json}" | tr '/' '_')-$suffix"
    # The rollback's --json lines hold its warnings, which allow the differences they name.
    warnings="$work/warnings/$name.jsonl"
    mkdir -p "$work/warnings"
    if ! message="$("$cli" -q --json --to "$to" "$src" "$src_atlas" 2>&1 >"$warnings")" || [[ ! -f "$out" ]]; then
      [[ -n "$message" ]] || message="$(cat "$warnings")"
      node -e 'const [o, f, t, m, file] = process.argv.slice(1); require("fs").writeFileSync(file, JSON.stringify({ original: o, from: f, to: t, pass: false, rollback: m || "no output written" }))' \
        "$src" "$version" "$to" "$(echo "$message" | head -c 400)" "$reports/$name.json"
      continue
    fi
    atlas_args=()
    [[ -f "$out_atlas" ]] && atlas_args=(--atlas "$src_atlas" "$out_atlas")
    node "$here/compare.mjs" "$src" "$version" "$out" "$to" "${atlas_args[@]}" --warnings "$warnings" --report "$reports/$name.json" >/dev/null || true
    if [[ ! -f "$out_atlas" ]]; then
      node -e 'const fs = require("fs"), f = process.argv[1], r = JSON.parse(fs.readFileSync(f)); r.pass = false; r.atlasMissing = true; fs.writeFileSync(f, JSON.stringify(r))' "$reports/$name.json"
    fi
  done
done

summary_args=("$reports")
[[ -n "$report" ]] && summary_args+=(--markdown "$report")
node "$here/summarize.mjs" "${summary_args[@]}"
