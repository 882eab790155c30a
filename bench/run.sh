#!/usr/bin/env bash
# Builds the benchmarks, runs them and prints one table (figure, ours, baseline or peer, ratio,
# goal); writes the same as JSON to out/bench/bench-<revision>.json and out/bench/latest.json.
#   bash bench/run.sh                      # everything (LOVE peer figures when love and xvfb-run exist)
#   bash bench/run.sh --compare A.json B.json
# CPUS (default 0-3) pins the benchmarks and the peer to the same cores; BUILD_DIR (default
# build) is the build tree. Peer figures need the Debian packages love and xvfb
# (scripts/setup.sh installs them); without them those rows say why they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$(pwd)"
if [ "${1:-}" = "--compare" ]; then
  shift
  exec python3 "$ROOT/bench/report.py" --compare "$@"
fi
BUILD_DIR="${BUILD_DIR:-build}"
CPUS="${CPUS:-0-3}"
RAW="$ROOT/out/bench/raw"
mkdir -p "$RAW"
rm -f "$RAW"/*.json "$RAW"/*.txt

echo "bench: building"
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then bash scripts/setup.sh "$BUILD_DIR"; fi
cmake --build "$BUILD_DIR" -j "${JOBS:-6}" --target bench_script_calls bench_handler_calls bench_dovidiviza \
  bench_particle_step bench_particle_system bench_launch bench_text bench_movieclip bench_character \
  bench_sprites >/dev/null

export LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe LP_NUM_THREADS="${LP_NUM_THREADS:-4}"
pin() { if command -v taskset >/dev/null; then taskset -c "$CPUS" "$@"; else "$@"; fi; }
have_x=0
if command -v xvfb-run >/dev/null && command -v love >/dev/null; then have_x=1; fi
xrun() { xvfb-run -a -s "-screen 0 1024x1024x24" "$@"; }

run_bench() {  # run_bench NAME EXE [args...]
  local name=$1 exe=$2
  shift 2
  echo "bench: $name"
  pin "$exe" --benchmark_format=json --benchmark_out_format=json --benchmark_out="$RAW/$name.json" "$@" \
    > "$RAW/$name.log" 2>&1 || { cat "$RAW/$name.log"; echo "bench: $name failed"; exit 1; }
}
B="$BUILD_DIR/bench"
run_bench script_calls "$B/app/bench_script_calls" --benchmark_min_time=0.5
run_bench handler_calls "$B/app/bench_handler_calls" --benchmark_min_time=0.5
run_bench tween "$B/dovidiviza/bench_dovidiviza" --benchmark_min_time=0.5
run_bench text "$B/text/bench_text"
run_bench movieclip "$B/anim/bench_movieclip" --benchmark_min_time=0.5
run_bench character "$B/character/bench_character"
run_bench sprites "$B/engine/gl/bench_sprites" --benchmark_min_time=0.2
# Ours and the peer's particle update back to back, on the same cores.
run_bench particle "$B/particle/bench_particle_step" --benchmark_min_time=0.5
if [ "$have_x" = 1 ]; then
  echo "bench: love particles (peer)"
  xrun taskset -c "$CPUS" love "$ROOT/bench/peers/love-particles" 2000 600 2>/dev/null | tee "$RAW/love_particles.txt" >/dev/null || true
  echo "bench: particle system drawn, ours and love"
  run_bench particle_system "$B/particle/bench_particle_system"
  echo "bench: launch (ours and love, same display)"
  xrun taskset -c "$CPUS" "$B/app/bench_launch" --benchmark_format=json --benchmark_out_format=json \
    --benchmark_out="$RAW/launch.json" > "$RAW/launch.log" 2>&1 || true
else
  echo "skipped: love or xvfb-run missing (Debian packages love, xvfb): no peer figures" | tee "$RAW/love_particles.txt"
  run_bench launch "$B/app/bench_launch"
  run_bench particle_system "$B/particle/bench_particle_system"
fi

python3 "$ROOT/bench/report.py" --raw "$RAW" --out "$ROOT/out/bench" \
  --revision "$(git rev-parse --short HEAD 2>/dev/null || echo unknown)$(git diff --quiet 2>/dev/null || echo +)"
