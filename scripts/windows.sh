#!/usr/bin/env bash
# The Windows build: cross-built with mingw-w64, linked statically, tested
# under Wine.
#
#   scripts/windows.sh build [BUILD_DIR]
#       morvane-cli.exe and morvane.exe, each checked to import only DLLs
#       that Windows itself ships
#   scripts/windows.sh test [BUILD_DIR [LINUX_BUILD_DIR]]
#       the programs and every test built, the tests run under Wine (the
#       window's on a private Xvfb display), then the example rolled back by
#       morvane-cli.exe compared byte for byte with the Linux build's
#       (LINUX_BUILD_DIR, default build), and *.json from cmd.exe run twice
#   scripts/windows.sh window-test [--screenshot OUT.png] [BUILD_DIR]
#       morvane.exe and the window's tests, run under Wine on Xvfb; with
#       --screenshot, a picture of the window instead
#   scripts/windows.sh package [BUILD_DIR]
#       the build, then dist/morvane-windows-x64.zip with the two programs and
#       a README.txt, its contents checked
#
# BUILD_DIR defaults to build-win. Every command configures it the same way
# (Release, warnings as errors, the tests on) and builds only the targets it
# needs, so that no command leaves a setting behind that another then trips
# over. MORVANE_JOBS sets the parallel jobs (default 2).
# Needs: mingw-w64, googletest (its source), wine64, and for the window's
# tests xvfb, fonts-wine and a Chinese font (fonts-arphic-uming); the
# screenshot also needs xwd (x11-apps).
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { sed -n '5,26s/^# \{0,1\}//p' "$0"; }
die() {
  echo "windows: $*" >&2
  exit 1
}

jobs=${MORVANE_JOBS:-2}
wine=$(command -v wine64 || command -v wine || ls /usr/lib/wine/wine64 2>/dev/null || true)
wineserver=$(command -v wineserver || echo "${wine%/*}/wineserver")

need() {
  local missing=() tool
  for tool in "$@"; do
    if [[ $tool == wine ]]; then
      [[ -n $wine ]] || missing+=(wine64)
    else
      command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
    fi
  done
  if [[ ${#missing[@]} -gt 0 ]]; then
    die "missing ${missing[*]} (scripts/setup.sh installs them:" \
      "mingw-w64 wine64 xvfb fonts-wine fonts-arphic-uming)"
  fi
}

configure() {
  local build=$1
  need x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres
  cmake -S . -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DMORVANE_WERROR=ON \
    -DMORVANE_BUILD_UI=OFF -DMORVANE_BUILD_TESTS=ON >/dev/null
}

# DLLs every Windows from 7 on has in System32; the C runtime is msvcrt.dll
# or the Universal CRT's api-ms-win-crt-* sets.
allowed='^(kernel32|user32|gdi32|comctl32|comdlg32|shell32|shlwapi|ole32|oleaut32|advapi32|uxtheme|dwmapi|version|ws2_32|bcrypt|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\.dll$'

check_imports() {
  local build=$1 fail=0 exe imports dll
  for exe in "$build/cli/morvane-cli.exe" "$build/win/morvane.exe"; do
    [[ -f $exe ]] || die "$exe was not built"
    imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
    while read -r dll; do
      [[ -z $dll ]] && continue
      if ! grep -qiE "$allowed" <<<"$dll"; then
        echo "windows: $exe imports $dll, which Windows does not ship" >&2
        fail=1
      fi
    done <<<"$imports"
    echo "windows: $exe ($(stat -c %s "$exe") bytes) imports $(tr '\n' ' ' <<<"$imports")"
  done
  return "$fail"
}

cmd_build() {
  local build=${1:-build-win}
  configure "$build"
  cmake --build "$build" -j "$jobs" --target morvane-cli morvane-win
  check_imports "$build"
}

# One wineserver for the whole run, with Wine's own services started here:
# services started by a test would hold its output open, and ctest would wait
# for them.
start_wine() {
  export WINEPREFIX=$1 WINEDEBUG=-all
  mkdir -p "$WINEPREFIX"
  "$wineserver" -p
  "$wine" cmd /c exit >/dev/null 2>&1 </dev/null || true
}

# The example rolled back by morvane-cli.exe under Wine and by the Linux
# build; then "*.json" from cmd.exe, which the program expands itself, run
# twice: the second run skips the outputs of the first (exit 0, no
# X3737.json).
check_cli_exe() {
  local build=$1 linux_build=$2 out=$3
  cp examples/hero.json "$out/hero.json"
  "$wine" "$build/cli/morvane-cli.exe" "$out/hero.json" >"$out/stdout" 2>"$out/stderr" || {
    cat "$out/stderr" >&2
    die "morvane-cli.exe failed on hero.json"
  }
  if [[ ! -x $linux_build/cli/morvane-cli ]]; then
    cmake -S . -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$linux_build" --target morvane-cli -j "$jobs"
  fi
  mkdir "$out/linux"
  cp examples/hero.json "$out/linux/hero.json"
  "$linux_build/cli/morvane-cli" "$out/linux/hero.json" >/dev/null
  cmp "$out/hero37.json" "$out/linux/hero37.json"
  echo "windows: hero37.json from morvane-cli.exe under Wine matches the Linux build's byte for byte"

  mkdir "$out/glob"
  cp examples/hero.json "$out/glob/hero.json"
  cp examples/hero.json "$out/glob/hero-pro.json"
  local glob_dir cli_exe run names
  glob_dir=$("$wine" winepath -w "$out/glob" 2>/dev/null | tr -d '\r')
  cli_exe=$("$wine" winepath -w "$build/cli/morvane-cli.exe" 2>/dev/null | tr -d '\r')
  for run in first second; do
    "$wine" cmd /c "cd /d $glob_dir && $cli_exe *.json" >"$out/glob-$run.out" 2>&1 </dev/null || {
      cat "$out/glob-$run.out" >&2
      die "morvane-cli.exe *.json failed on its $run run"
    }
  done
  names=$(cd "$out/glob" && ls | tr '\n' ' ')
  if [[ $names != "hero-pro.json hero-pro37.json hero.json hero37.json " ]]; then
    die "morvane-cli.exe *.json twice left: $names"
  fi
  echo "windows: morvane-cli.exe *.json from cmd.exe, run twice, writes each output once"
}

cmd_test() {
  local build=${1:-build-win} linux_build=${2:-build}
  need wine Xvfb
  configure "$build"
  cmake --build "$build" -j "$jobs"
  check_imports "$build"
  start_wine "$(absolute "$build")/wineprefix"
  local out
  out=$(mktemp -d)
  # shellcheck disable=SC2064 # the folder is named now; out is gone at exit
  trap "rm -rf '$out'; '$wineserver' -k 2>/dev/null || true" EXIT
  (cd "$build" && ctest --output-on-failure)
  check_cli_exe "$build" "$linux_build" "$out"
}

cmd_window_test() {
  local shot=""
  if [[ ${1:-} == --screenshot ]]; then
    shot=${2:?windows: --screenshot needs a file name}
    shift 2
  fi
  local build=${1:-build-win}
  need wine Xvfb
  configure "$build"
  cmake --build "$build" -j "$jobs" --target morvane-win win_window_tests
  if [[ -n $shot ]]; then
    # The window with its frame, cut out of Wine's desktop.
    need xwd
    WINEPREFIX="$(absolute "$build")/wineprefix-window" \
      sh tests/win/run-under-xvfb.sh --screenshot "$shot" "$build/win/morvane.exe"
    echo "windows: $shot"
    return
  fi
  ctest --test-dir "$build" -L win-window --output-on-failure
}

# The zip's README.txt, before its lines are ended by CR LF.
readme() {
  # A byte-order mark, so that older Notepads read the Chinese as UTF-8.
  printf '\xEF\xBB\xBF'
  echo "Morvane $1 for Windows (64-bit)"
  echo
  echo "Rolls Spine skeleton JSON files and atlases back to the form older Spine"
  echo "runtimes read: exports of Spine 4.2, 4.1, 4.0 and 3.8 to 3.8, 3.7, 3.6 or"
  echo "3.5 (3.7 unless another is chosen)."
  echo
  echo "morvane.exe      The window: choose or drop a .json or .atlas file, choose"
  echo "                 the target and press Roll back (开始回滚); the rolled-back"
  echo "                 copy is written beside it (hero.json gives hero37.json,"
  echo "                 hero.atlas gives hero37.atlas). It speaks Chinese or"
  echo "                 English as Windows does; MORVANE_LANG=zh or en chooses."
  echo "morvane-cli.exe  The command line. Each INPUT.json gives INPUT37.json"
  echo "                 beside it (INPUT38.json, INPUT36.json or INPUT35.json"
  echo "                 with --to); a 4.x skeleton's INPUT.atlas goes with it."
  echo
  echo "  morvane-cli [--to 3.7|3.8|3.6|3.5] [--relabel] [-o OUTPUT | -d DIR] [-r]"
  echo "              [-j N] [--json] [-q] [-v] [--force] INPUT..."
  echo
  echo "  --to V       the runtime version to roll back to (default 3.7)"
  echo "  --relabel    states the target's last editor version in the output"
  echo "  a folder     stands for the .json and .atlas files in it"
  echo "  -r           takes the files in the folders below it too"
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
}

cmd_package() {
  local build=${1:-build-win}
  cmd_build "$build"
  local version stage
  version=$(sed -n 's/^project(Morvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  stage=$(mktemp -d)
  # shellcheck disable=SC2064 # the folder is named now; stage is gone at exit
  trap "rm -rf '$stage'" EXIT
  cp "$build/cli/morvane-cli.exe" "$stage/"
  cp "$build/win/morvane.exe" "$stage/morvane.exe"
  x86_64-w64-mingw32-strip "$stage"/*.exe
  readme "$version" | sed 's/$/\r/' >"$stage/README.txt"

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
  local held
  held=$(python3 -c 'import sys, zipfile; print(" ".join(zipfile.ZipFile(sys.argv[1]).namelist()))' \
    dist/morvane-windows-x64.zip)
  [[ $held == "README.txt morvane-cli.exe morvane.exe" ]] || die "the zip holds $held"
  echo "windows: dist/morvane-windows-x64.zip"
}

# A build folder as an absolute path: the Wine prefixes live inside it.
absolute() { [[ $1 == /* ]] && echo "$1" || echo "$PWD/$1"; }

command=${1:-}
[[ $# -gt 0 ]] && shift
case $command in
  build) cmd_build "$@" ;;
  test) cmd_test "$@" ;;
  window-test) cmd_window_test "$@" ;;
  package) cmd_package "$@" ;;
  -h | --help)
    usage
    exit 0
    ;;
  *)
    usage >&2
    exit 2
    ;;
esac
