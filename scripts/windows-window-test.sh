#!/bin/bash
# Cross-builds morvane.exe (the native Windows window) and its tests with
# mingw-w64, and runs the tests under Wine on a private Xvfb display.
#   bash scripts/windows-window-test.sh                  # build and test
#   bash scripts/windows-window-test.sh --screenshot docs/screenshot-windows.png
# Needs: mingw-w64, googletest, wine64, xvfb, fonts-wine and a Chinese font
# (fonts-arphic-uming); the screenshot also needs xwd (x11-apps).
# MORVANE_WIN_BUILD names the build folder (default build-win).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${MORVANE_WIN_BUILD:-build-win}

missing=()
for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres Xvfb; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if ! command -v wine64 >/dev/null 2>&1 && [ ! -x /usr/lib/wine/wine64 ]; then
  missing+=(wine64)
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "windows-window-test: missing ${missing[*]} (Debian: mingw-w64 wine64 xvfb fonts-wine fonts-arphic-uming)" >&2
  exit 1
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DMORVANE_BUILD_UI=OFF -DMORVANE_WERROR=ON >/dev/null
cmake --build "$build" --target morvane-win win_window_tests -j2

if [ "${1:-}" = "--screenshot" ]; then
  out=${2:?windows-window-test: --screenshot needs a file name}
  # The window with its frame, cut out of Wine's desktop.
  WINEPREFIX="$PWD/$build/wineprefix-window" sh tests/win/run-under-xvfb.sh --screenshot "$out" "$build/win/morvane.exe"
  echo "windows-window-test: $out"
  exit 0
fi

ctest --test-dir "$build" -L win-window --output-on-failure
