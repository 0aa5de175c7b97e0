#!/usr/bin/env bash
# The longer fuzzing run: every libFuzzer target (fuzz/*_fuzz.cpp) from an empty corpus until
# 1,000,000 executions or 10 minutes, whichever comes first, with AddressSanitizer and
# UndefinedBehaviorSanitizer. Prints one line per target: executions, seconds, coverage.
# Any crash, leak or sanitizer report fails the script and keeps the input under BUILD_DIR.
# Usage: bench/fuzz_long.sh [BUILD_DIR] [SECONDS_PER_TARGET] [RUNS_PER_TARGET]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-fuzz} seconds=${2:-600} runs=${3:-1000000}
cmake -S "$src" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMORA_FUZZ=ON -DBUILD_TESTING=OFF -DVELMORA_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined" \
  >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j --target fuzz_targets >"$build.build.log" 2>&1 || { tail -50 "$build.build.log"; exit 1; }
mkdir -p "$build/artifacts"
for target in "$build"/fuzz/*_fuzz; do
  name=$(basename "$target")
  corpus=$(mktemp -d)
  mkdir "$corpus.tmp"  # the target's scratch file
  start=$SECONDS
  if ! TMPDIR=$corpus.tmp "$target" -runs="$runs" -max_total_time="$seconds" -max_len=200000 -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-" \
      "$corpus" >"$corpus.log" 2>&1; then
    echo "$name: FAILED"; tail -40 "$corpus.log"; rm -rf "$corpus" "$corpus.tmp"; exit 1
  fi
  execs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$corpus.log" | grep -oE '[0-9]+$')
  cov=$(grep -E 'DONE' "$corpus.log" | grep -oE 'cov: [0-9]+' | tail -1)
  echo "$name: $execs executions in $((SECONDS - start)) s, $cov, no report"
  rm -rf "$corpus" "$corpus.log" "$corpus.tmp"
done
