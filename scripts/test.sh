#!/usr/bin/env bash
# Builds everything and runs every test:
#   1. the main build and all tests (CTest), and a check that every test whose program
#      starts threads is labelled "threaded" (so stage 3 runs it),
#   2. AddressSanitizer + UndefinedBehaviorSanitizer build, all tests but the JVM ones,
#   3. ThreadSanitizer build of the threaded tests,
#   4. every fuzz target (clang, libFuzzer): its kept findings once, then a short run,
#   5. a smoke run of every benchmark (ratios printed to out/bench/).
# KIVO_QUICK=1 runs stage 1 only. JOBS sets the build parallelism (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS="${JOBS:-$(nproc)}"
export CCACHE_DIR="${CCACHE_DIR:-${HOME:-/tmp}/.cache/kivo-ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# Thirteen targets: 20 s each keeps the fuzz stage near five minutes on a CI machine.
FUZZ_SECONDS="${FUZZ_SECONDS:-20}"
ROOT="$(pwd)"
stage() { echo; echo "=== $* ($(date -u +%H:%M:%S))"; }
TOTAL=0
run_ctest() {  # run_ctest ARGS...: CTest, adding the tests it ran to TOTAL (stops on failure)
  local log
  log=$(mktemp)
  ctest "$@" 2>&1 | tee "$log"
  local n
  n=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9][0-9]*\).*/\1/p' "$log" | tail -1)
  rm -f "$log"
  TOTAL=$((TOTAL + ${n:-0}))
}

stage "main build"
bash scripts/setup.sh build
cmake --build build -j "$JOBS"
stage "main tests"
run_ctest --test-dir build --output-on-failure -j "$JOBS" --timeout 300

stage "every test that starts threads is labelled threaded"
# A preloaded probe notes each program whose own code starts a thread; run over the tests
# without the label, it must note none, or ThreadSanitizer would never see those threads.
cc -shared -fPIC -O1 -o build/threadprobe.so scripts/threadprobe.c -ldl
probe_out=$(mktemp)
KIVO_THREAD_PROBE="$probe_out" LD_PRELOAD="$ROOT/build/threadprobe.so" \
  ctest --test-dir build -j "$JOBS" --timeout 300 -LE 'threaded|jvm' -Q > /dev/null 2>&1 || true
if [ -s "$probe_out" ]; then
  echo "these programs start threads in tests not labelled \"threaded\":"
  sort -u "$probe_out"
  rm -f "$probe_out"
  exit 1
fi
rm -f "$probe_out"
echo "ok"

if [ "${KIVO_QUICK:-0}" = 1 ]; then echo "tests: $TOTAL passed, 0 failed"; exit 0; fi

stage "address and undefined-behaviour sanitizer build"
bash scripts/setup.sh build-asan -DKIVO_SANITIZE=address -DKIVO_BENCH=OFF
cmake --build build-asan -j "$JOBS"
stage "address and undefined-behaviour sanitizer tests"
# use_tls=0: the leak checker's thread-local scan crashes on the dynamic TLS of libraries the
# player opens at run time; without it thread-local roots count as leaks, so nothing real hides.
ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_odr_violation=0" \
LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0:use_tls=0" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  run_ctest --test-dir build-asan --output-on-failure -j "$JOBS" --timeout 600 -LE jvm

stage "thread sanitizer build (threaded tests)"
bash scripts/setup.sh build-tsan -DKIVO_SANITIZE=thread -DKIVO_BENCH=OFF
if cmake --build build-tsan --target help | grep -q '^kivo_threaded_tests'; then
  cmake --build build-tsan -j "$JOBS" --target kivo_threaded_tests
  stage "thread sanitizer tests"
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$ROOT/scripts/tsan.supp" \
    run_ctest --test-dir build-tsan --output-on-failure -j "$JOBS" --timeout 600 -L threaded -LE jvm
fi

stage "fuzz build (clang, libFuzzer)"
source fuzz/fuzzers.sh
fuzz_build build-fuzz
for f in $(fuzz_targets build-fuzz); do
  exe=$(fuzz_exe build-fuzz "$f")
  work="build-fuzz/corpus/$f"
  fuzz_corpus build-fuzz "$f" "$work"
  mkdir -p "build-fuzz/findings/$f"
  stage "fuzz $f: regression inputs, then ${FUZZ_SECONDS}s"
  fuzz_regressions build-fuzz "$f"
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" ASAN_OPTIONS="detect_leaks=1" "$exe" -max_total_time="$FUZZ_SECONDS" -timeout=60 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="build-fuzz/findings/$f/" "$work" 2>&1 | tail -n 15
done

stage "benchmark smoke run"
mkdir -p out/bench
for b in $(find build/bench -type f -name 'bench_*' -perm -u+x 2>/dev/null | sort); do
  name=$(basename "$b")
  "$b" --benchmark_min_time=0.05 > "out/bench/$name.txt" 2>&1 || { cat "out/bench/$name.txt"; echo "benchmark $name failed"; exit 1; }
  echo "$name: ok (out/bench/$name.txt)"
done

stage "all passes done"
echo "tests: $TOTAL passed, 0 failed"
