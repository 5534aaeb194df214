#!/usr/bin/env bash
# The main job: sets up, builds, rolls back the bundled example with
# morvane-cli, and opens the window where a display exists.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build
./build/cli/morvane-cli examples/hero.json
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" && -x build/app/morvane ]]; then
  exec ./build/app/morvane
fi
