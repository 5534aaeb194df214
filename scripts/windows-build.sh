#!/usr/bin/env bash
# Cross-builds the Windows programs (and, with --tests, the tests) with
# mingw-w64 into build-win, then checks that each program imports only DLLs
# that Windows itself ships: everything else is linked statically, so the
# .exe runs on a bare machine.
# Usage: scripts/windows-build.sh [--tests] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

tests=OFF
if [[ ${1:-} == --tests ]]; then
  tests=ON
  shift
fi
build=${1:-build-win}
jobs=${MORVANE_JOBS:-2}

cmake -S . -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DMORVANE_WERROR=ON \
  -DMORVANE_BUILD_UI=OFF -DMORVANE_BUILD_TESTS="$tests" >/dev/null

targets=(morvane-cli)
# The native window program, once there is one.
if cmake --build "$build" --target help | grep -q '^morvane-win:'; then
  targets+=(morvane-win)
fi
if [[ $tests == ON ]]; then
  cmake --build "$build" -j "$jobs"
else
  cmake --build "$build" -j "$jobs" --target "${targets[@]}"
fi

# DLLs every Windows from 7 on has in System32; the C runtime is msvcrt.dll
# or the Universal CRT's api-ms-win-crt-* sets.
allowed='^(kernel32|user32|gdi32|comctl32|comdlg32|shell32|shlwapi|ole32|oleaut32|advapi32|uxtheme|dwmapi|version|ws2_32|bcrypt|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\.dll$'
fail=0
for exe in "$build"/cli/morvane-cli.exe "$build"/app/morvane.exe "$build"/win/morvane.exe; do
  [[ -f $exe ]] || continue
  imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
  while read -r dll; do
    [[ -z $dll ]] && continue
    if ! grep -qiE "$allowed" <<<"$dll"; then
      echo "windows-build: $exe imports $dll, which Windows does not ship" >&2
      fail=1
    fi
  done <<<"$imports"
  echo "windows-build: $exe ($(stat -c %s "$exe") bytes) imports $(tr '\n' ' ' <<<"$imports")"
done
exit "$fail"
