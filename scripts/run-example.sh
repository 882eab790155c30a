#!/usr/bin/env bash
# Runs the player on the example game (headless by default; pass --window for a window).
# A screenshot of the last frame is written to out/example.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build
cmake --build build --target kivo-player -j "$(nproc)"
mkdir -p out
if [ "${1:-}" = "--window" ]; then
  shift
  exec ./build/host/kivo-player --package examples/game --writable out/writable "$@"
fi
exec ./build/host/kivo-player --headless --package examples/game --writable out/writable \
  --frames 180 --screenshot out/example.png "$@"
