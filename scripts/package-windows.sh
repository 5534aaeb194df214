#!/usr/bin/env bash
# Builds dist/morvane-windows-x64.zip: morvane-cli.exe, morvane.exe when the
# native window program is built, and a short README.txt. Cross-built with
# mingw-w64 and linked statically: nothing else needs installing on Windows.
# Usage: scripts/package-windows.sh [BUILD_DIR]   (default build-win)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-win}

bash scripts/windows-build.sh "$build"
version=$(sed -n 's/^project(Morvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$build/cli/morvane-cli.exe" "$stage/"
for exe in "$build/win/morvane.exe" "$build/app/morvane.exe"; do
  if [[ -f $exe ]]; then
    cp "$exe" "$stage/morvane.exe"
    break
  fi
done
x86_64-w64-mingw32-strip "$stage"/*.exe

{
  # A byte-order mark, so that older Notepads read the Chinese as UTF-8.
  printf '\xEF\xBB\xBF'
  echo "Morvane $version for Windows (64-bit)"
  echo
  echo "Rolls Spine skeleton JSON files back from the form the Spine 3.8 editor"
  echo "writes to the form Spine 3.5, 3.6 and 3.7 read."
  echo
  if [[ -f $stage/morvane.exe ]]; then
    echo "morvane.exe      The window: choose or drop a 3.8 .json file and press"
    echo "                 开始回滚; the rolled-back copy is written beside it"
    echo "                 (hero.json gives hero37.json)."
  fi
  echo "morvane-cli.exe  The command line. Each INPUT.json gives INPUT37.json"
  echo "                 beside it."
  echo
  echo "  morvane-cli [-o OUTPUT | -d DIR] [-r] [-j N] [--json] [-q] [-v] [--force] INPUT..."
  echo
  echo "  a folder     stands for the .json files in it"
  echo "  -r           takes the .json files in the folders below it too"
  echo "  -d DIR       writes the outputs below DIR, keeping their paths below INPUT"
  echo "  -o OUTPUT    names the output of a single INPUT; -o - writes it to"
  echo "               standard output"
  echo "  -j N         rolls back N files at a time (default: one per processor)"
  echo "  --json       prints one JSON object a line per input on standard output"
  echo "  -q           shows no progress"
  echo "  -v           prints a line for each skipped file too"
  echo "  --force      replaces an existing output that no rollback wrote"
  echo
  echo "An existing output that no rollback wrote is kept unless --force is given"
  echo "(the window asks first). Rollback outputs given as inputs are skipped, so"
  echo "rerunning morvane-cli *.json (or morvane-cli . for the folder) is safe."
  echo "Exit status 0 when no file failed, 1 when any did, 2 on a usage error."
  echo "morvane-cli --help tells more."
  echo
  echo "Both run on 64-bit Windows 7 or later and need nothing installed: unpack"
  echo "the zip anywhere. Outputs are compact JSON, ASCII only, UTF-8 without a"
  echo "byte-order mark, ended by CR LF. An existing output is replaced only once"
  echo "the new one is written whole."
} | sed 's/$/\r/' >"$stage/README.txt"

mkdir -p dist
rm -f dist/morvane-windows-x64.zip
# python3's zipfile needs nothing beyond Python; names are stored as given.
python3 - "$stage" dist/morvane-windows-x64.zip <<'PY'
import os, sys, zipfile
stage, target = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    for name in sorted(os.listdir(stage)):
        z.write(os.path.join(stage, name), name)
PY
python3 -m zipfile -l dist/morvane-windows-x64.zip
echo "package-windows: dist/morvane-windows-x64.zip"
