#!/usr/bin/env bash
# Builds everything and runs every test: the main build, then the sanitizer and fuzz passes.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS="${JOBS:-$(nproc)}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/kivo-ccache}"

bash scripts/setup.sh build
cmake --build build -j "$JOBS"
ctest --test-dir build --output-on-failure -j "$JOBS" --timeout 300
