#!/usr/bin/env bash
# Long fuzzing runs: every fuzz target in turn, each until it has made --runs executions
# (default 10 million) or --seconds have passed (default 3600), whichever comes first, then a
# table of executions, coverage and findings per target. Findings are written to
# build-fuzz/findings/<target>/; keep each one as a regression input (fuzz/README.md).
#   bash fuzz/run-long.sh [--seconds S] [--runs N] [--only TARGET]... [--build DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_PER=3600
RUNS=10000000
BUILD=build-fuzz
ONLY=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) SECONDS_PER="$2"; shift 2 ;;
    --runs) RUNS="$2"; shift 2 ;;
    --only) ONLY+=("$2"); shift 2 ;;
    --build) BUILD="$2"; shift 2 ;;
    -h|--help) sed -n '2,6p' "$0"; exit 0 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
source fuzz/fuzzers.sh
echo "building the fuzz targets in $BUILD"
build_log=$(mktemp)
fuzz_build "$BUILD" > "$build_log" 2>&1 || { tail -n 30 "$build_log"; rm -f "$build_log"; exit 1; }
rm -f "$build_log"
targets=$(fuzz_targets "$BUILD")
if [ ${#ONLY[@]} -gt 0 ]; then targets=$(printf '%s\n' "${ONLY[@]}"); fi
count=$(echo "$targets" | wc -w)
rows=()
i=0
for f in $targets; do
  i=$((i + 1))
  exe=$(fuzz_exe "$BUILD" "$f")
  [ -n "$exe" ] || { echo "no fuzz target $f" >&2; exit 2; }
  work="$BUILD/corpus/$f"
  findings="$BUILD/findings/$f"
  log="$BUILD/logs/$f.log"
  mkdir -p "$findings" "$(dirname "$log")"
  fuzz_corpus "$BUILD" "$f" "$work"
  before=$(ls "$findings" | wc -l)
  echo "[$i/$count] $f: up to $RUNS executions or ${SECONDS_PER}s (log: $log)"
  set +e
  fuzz_regressions "$BUILD" "$f" > "$log.regressions" 2>&1
  regress=$?
  start=$(date +%s)
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" ASAN_OPTIONS="detect_leaks=1" \
    "$exe" -runs="$RUNS" -max_total_time="$SECONDS_PER" -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$work" > "$log" 2>&1 &
  pid=$!
  tick=0
  while kill -0 "$pid" 2>/dev/null; do
    sleep 1
    tick=$((tick + 1))
    if [ $((tick % 15)) = 0 ]; then
      line=$(grep -a ' cov: ' "$log" | tail -n 1 || true)
      [ -n "$line" ] && echo "    $(( $(date +%s) - start ))s: $line"
    fi
  done
  wait "$pid"
  status=$?
  set -e
  secs=$(( $(date +%s) - start ))
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  cov=$(grep -a ' cov: ' "$log" | tail -n 1 | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
  ft=$(grep -a ' ft: ' "$log" | tail -n 1 | sed -n 's/.* ft: \([0-9]*\).*/\1/p')
  new=$(( $(ls "$findings" | wc -l) - before ))
  [ "$regress" = 0 ] || new="$new + kept findings fail"
  [ "$status" = 0 ] || [ "$new" != 0 ] || new="exit $status"
  rows+=("| $f | ${execs:-?} | ${secs}s | ${cov:-?} | ${ft:-?} | $new |")
done
echo
echo "| target | executions | time | coverage (edges) | features | findings |"
echo "| --- | ---: | ---: | ---: | ---: | --- |"
printf '%s\n' "${rows[@]}"
