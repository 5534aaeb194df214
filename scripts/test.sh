#!/usr/bin/env bash
# Sets up, checks the layout of the C++ lines changed since the base commit,
# builds and runs every test: the tests with warnings as errors,
# again under AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz
# targets for a bounded time, the Windows resource check and a small run of
# the benchmark; then the Windows build: cross-built with mingw-w64, its
# imports checked, its tests and the example run under Wine, and the zip.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

echo "== format"
bash scripts/check-format.sh

echo "== build and test"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVANE_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs")

echo "== sanitizers"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORVANE_WERROR=ON \
  -DMORVANE_SANITIZE=ON -DMORVANE_BUILD_UI=OFF >/dev/null
cmake --build build-asan -j "$jobs"
(cd build-asan && ctest --output-on-failure -j "$jobs")

if [[ -f fuzz/run.sh ]]; then
  echo "== fuzzing"
  bash fuzz/run.sh --seconds "${MORVANE_FUZZ_SECONDS:-60}"
fi

echo "== Windows resources and desktop metadata"
bash app/resources/windows/check-rc.sh
appstreamcli validate --no-net app/resources/io.github.morvane.Morvane.metainfo.xml

echo "== Windows (mingw-w64 cross-build, tests under Wine)"
MORVANE_JOBS="$jobs" bash scripts/windows.sh test build-win build
MORVANE_JOBS="$jobs" bash scripts/windows.sh package build-win

if [[ -f bench/run.sh ]]; then
  echo "== benchmark (small file)"
  bash bench/run.sh --quick
  echo "== benchmark (4.x, small file)"
  bash bench/run-4x.sh --quick
fi
echo "== all tests passed"
