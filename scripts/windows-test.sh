#!/usr/bin/env bash
# Runs the cross-built Windows tests under Wine, then rolls the bundled
# example back with morvane-cli.exe under Wine and compares the bytes with
# what the Linux build writes.
# Usage: scripts/windows-test.sh [BUILD_DIR [LINUX_BUILD_DIR]]
#   (defaults build-win and build; builds with scripts/windows-build.sh --tests)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-win}
linux_build=${2:-build}

wine=$(command -v wine64 || command -v wine || ls /usr/lib/wine/wine64 2>/dev/null || true)
if [[ -z $wine ]]; then
  echo "windows-test: Wine is not installed (scripts/setup.sh installs wine64)" >&2
  exit 1
fi
# A Wine prefix of the build folder's own; making it takes some seconds the
# first time. No display is needed for console programs.
export WINEPREFIX=$PWD/$build/wineprefix WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
wineserver=$(command -v wineserver || echo "${wine%/*}/wineserver")
# One wineserver for the whole run, with Wine's own services started here:
# services started by a test would hold its output open, and ctest would wait
# for them.
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null || true' EXIT
"$wine" cmd /c exit >/dev/null 2>&1 </dev/null || true

bash scripts/windows-build.sh --tests "$build"
(cd "$build" && ctest --output-on-failure)

# The example, rolled back by the Windows program and by the Linux one.
out=$(mktemp -d)
trap 'rm -rf "$out"; "$wineserver" -k 2>/dev/null || true' EXIT
cp examples/hero.json "$out/hero.json"
"$wine" "$build/cli/morvane-cli.exe" "$out/hero.json" >"$out/stdout" 2>"$out/stderr" || {
  echo "windows-test: morvane-cli.exe failed on hero.json" >&2
  cat "$out/stderr" >&2
  exit 1
}
if [[ ! -x $linux_build/cli/morvane-cli ]]; then
  cmake -S . -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$linux_build" --target morvane-cli -j "${MORVANE_JOBS:-2}"
fi
mkdir "$out/linux"
cp examples/hero.json "$out/linux/hero.json"
"$linux_build/cli/morvane-cli" "$out/linux/hero.json" >/dev/null
cmp "$out/hero37.json" "$out/linux/hero37.json"
echo "windows-test: hero37.json from morvane-cli.exe under Wine matches the Linux build's byte for byte"

# "*.json" from cmd.exe is expanded by the program itself, and a second run
# over the same files skips the outputs of the first: exit 0, no X3737.json.
mkdir "$out/glob"
cp examples/hero.json "$out/glob/hero.json"
cp examples/hero.json "$out/glob/hero-pro.json"
glob_dir=$("$wine" winepath -w "$out/glob" 2>/dev/null | tr -d '\r')
cli_exe=$("$wine" winepath -w "$build/cli/morvane-cli.exe" 2>/dev/null | tr -d '\r')
for run in first second; do
  "$wine" cmd /c "cd /d $glob_dir && $cli_exe *.json" >"$out/glob-$run.out" 2>&1 </dev/null || {
    echo "windows-test: morvane-cli.exe *.json failed on its $run run" >&2
    cat "$out/glob-$run.out" >&2
    exit 1
  }
done
names=$(cd "$out/glob" && ls | tr '\n' ' ')
if [[ $names != "hero-pro.json hero-pro37.json hero.json hero37.json " ]]; then
  echo "windows-test: morvane-cli.exe *.json twice left: $names" >&2
  exit 1
fi
echo "windows-test: morvane-cli.exe *.json from cmd.exe, run twice, writes each output once"
