# Shared by scripts/test.sh and fuzz/run-long.sh (source it from the source root).
# Every CMake target named fuzz_<name> that builds an executable is a fuzzer; its inputs are
#   fuzz/corpus/<name>/         readable seeds kept in the tree,
#   <build>/**/seeds/<name>/    seeds our tools write at build time,
#   fuzz/regressions/<name>/    every finding, as a hex dump (<what>.hex), decoded at run time.

fuzz_build() {  # fuzz_build BUILD_DIR: configures (clang) and builds every fuzz target
  local dir="$1"
  CC=clang CXX=clang++ bash scripts/setup.sh "$dir" -DKIVO_FUZZ=ON -DKIVO_TESTS=OFF -DKIVO_BENCH=OFF
  local all
  all=$(cmake --build "$dir" --target help | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\):.*/\1/p')
  if [ -n "$all" ]; then cmake --build "$dir" -j "${JOBS:-6}" --target $all; fi
}

fuzz_exe() {  # fuzz_exe BUILD_DIR TARGET: the fuzzer's executable, empty for helper targets
  find "$1" -type f -name "$2" -perm -u+x 2>/dev/null | head -1
}

fuzz_targets() {  # fuzz_targets BUILD_DIR: the fuzzers, one a line
  local t
  for t in $(cmake --build "$1" --target help | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\):.*/\1/p' | sort); do
    if [ -n "$(fuzz_exe "$1" "$t")" ]; then echo "$t"; fi
  done
}

fuzz_decode_regressions() {  # fuzz_decode_regressions BUILD_DIR TARGET: prints the decoded dir
  local name="${2#fuzz_}" out="$1/regressions/${2#fuzz_}" hex
  rm -rf "$out"
  mkdir -p "$out"
  if [ -d "fuzz/regressions/$name" ]; then
    for hex in fuzz/regressions/"$name"/*.hex; do
      [ -e "$hex" ] || continue
      python3 -c 'import sys; sys.stdout.buffer.write(bytes.fromhex("".join(open(sys.argv[1]).read().split())))' \
        "$hex" > "$out/$(basename "$hex" .hex)"
    done
  fi
  echo "$out"
}

fuzz_corpus() {  # fuzz_corpus BUILD_DIR TARGET WORK_DIR: gathers every seed into WORK_DIR
  local name="${2#fuzz_}" seeds
  mkdir -p "$3"
  if [ -d "fuzz/corpus/$name" ]; then cp -r "fuzz/corpus/$name"/. "$3"/; fi
  for seeds in $(find "$1" -type d -path "*seeds/$name" 2>/dev/null); do cp -r "$seeds"/. "$3"/; done
  local reg
  reg=$(fuzz_decode_regressions "$1" "$2")
  if [ -n "$(ls -A "$reg")" ]; then cp -r "$reg"/. "$3"/; fi
}

fuzz_regressions() {  # fuzz_regressions BUILD_DIR TARGET: runs every kept finding once; fails on any
  local exe reg
  exe=$(fuzz_exe "$1" "$2")
  reg=$(fuzz_decode_regressions "$1" "$2")
  if [ -z "$(ls -A "$reg")" ]; then return 0; fi
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" ASAN_OPTIONS="detect_leaks=1" \
    "$exe" -rss_limit_mb=2048 "$reg"/* 2>&1 | tail -n 3
}
