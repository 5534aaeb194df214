#!/bin/sh
# Compiles morvane.rc with the MinGW resource compiler and checks that the
# version record, the manifest and the icon made it into the object.
# Usage: check-rc.sh [windres]   (default: x86_64-w64-mingw32-windres)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
windres=${1:-x86_64-w64-mingw32-windres}
shift $(( $# > 0 ? 1 : 0 ))
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# The .rc needs no headers: without the MinGW compiler the host's C
# preprocessor does.
set --
if ! command -v "${windres%windres}gcc" >/dev/null 2>&1; then
  cpp=$(command -v cpp || command -v clang-cpp || true)
  if [ -n "$cpp" ]; then
    set -- --preprocessor="$cpp" --preprocessor-arg=-xc --preprocessor-arg=-DRC_INVOKED
  fi
fi

"$windres" "$@" --input-format=rc --output-format=coff \
  --include-dir="$here" --include-dir="$here/.." \
  "$here/morvane.rc" "$out/morvane.res.o"

# Decompile what was compiled and look for the parts that must be there.
"$windres" --input-format=coff --output-format=rc "$out/morvane.res.o" "$out/back.rc"
fail=0
for needle in '"MAINICON" 14' 'Has 8 elements' 'VERSIONINFO' 'FILEVERSION 1, 0, 0, 0' 'PRODUCTVERSION 1, 0, 0, 0' \
              'BLOCK "040904e4"' '"FileDescription", "Morvane"' '"FileVersion", "1.0.0.0"' \
              '"ProductName", "Morvane"' '"ProductVersion", "1.0.0.0"' \
              'VALUE "Translation", 0x409, 1252' 'PerMonitorV2' 'asInvoker'; do
  if ! grep -qiF "$needle" "$out/back.rc"; then
    echo "check-rc: missing from the compiled resources: $needle" >&2
    fail=1
  fi
done
icons=$(grep -c '^[0-9]* 3 /\* RT_ICON \*/' "$out/back.rc" || true)
if [ "$icons" -ne 8 ]; then
  echo "check-rc: MAINICON holds $icons images, not 8" >&2
  fail=1
fi
[ "$fail" -eq 0 ] && echo "check-rc: morvane.rc compiles with $windres"
exit "$fail"
