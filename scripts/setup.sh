#!/usr/bin/env bash
# Installs what Morvane needs to build, test and benchmark on Debian 12.
# Runs apt-get only for packages that are missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config g++ clang clang-format libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  qt6-base-dev libgl-dev xvfb xauth
  fonts-arphic-ukai fonts-arphic-uming fonts-wqy-zenhei fonts-dejavu-core
  binutils-mingw-w64-x86-64 appstream gnuplot-nox python3
  g++-mingw-w64-x86-64-posix googletest wine64 fonts-wine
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
