#!/usr/bin/env bash
# Installs what Morvane needs to build, test and benchmark on Debian 12.
# Runs apt-get only for packages that are missing.
set -euo pipefail

# Each package and what uses it:
#   cmake ninja-build g++ pkg-config   the build (Qt's CMake files call pkg-config)
#   clang libclang-rt-14-dev           the fuzz targets (clang, libFuzzer)
#   clang-format                       scripts/check-format.sh
#   libgtest-dev googletest            the tests; googletest's source is built
#                                      for Windows in the cross build
#   libcli11-dev                       morvane-cli's options
#   qt6-base-dev libgl-dev             the Qt window and its tests
#   fonts-dejavu-core fonts-arphic-ukai fonts-arphic-uming fonts-wqy-zenhei
#                                      the windows' Latin and Chinese faces, in
#                                      their tests and screenshots
#   g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
#                                      the Windows cross build, its import check
#   wine64 fonts-wine xvfb             the Windows tests under Wine, the windows'
#                                      on a private X display
#   appstream                          the desktop metadata check
#   python3                            the zip, the screenshots' conversion
#   gnuplot-nox                        the benchmark's chart
#   nodejs npm                         the runtime suite (tests/runtime)
packages=(
  cmake ninja-build g++ pkg-config
  clang libclang-rt-14-dev clang-format
  libgtest-dev googletest libcli11-dev
  qt6-base-dev libgl-dev
  fonts-dejavu-core fonts-arphic-ukai fonts-arphic-uming fonts-wqy-zenhei
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine64 fonts-wine xvfb
  appstream python3 gnuplot-nox
)
command -v node >/dev/null 2>&1 || packages+=(nodejs)
# Debian's nodejs comes without npm (NodeSource's brings its own).
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The runtime suite's Node packages (the official Spine runtimes), pinned by the lockfile:
# installed again only when node_modules is missing or the lockfile changed.
runtime="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/runtime"
if [[ -f "$runtime/package-lock.json" ]]; then
  sum="$(sha256sum "$runtime/package-lock.json" | cut -d' ' -f1)"
  if [[ ! -d "$runtime/node_modules" || "$(cat "$runtime/node_modules/.lock-sum" 2>/dev/null)" != "$sum" ]]; then
    (cd "$runtime" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
    echo "$sum" >"$runtime/node_modules/.lock-sum"
  fi
fi
