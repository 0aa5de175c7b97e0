#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one briefly from an empty corpus.
# Usage: fuzz.sh SOURCE_DIR BUILD_DIR [SECONDS]
set -euo pipefail
src=$1 build=$2 seconds=${3:-20}
cmake -S "$src" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMORA_FUZZ=ON -DBUILD_TESTING=OFF -DVELMORA_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined" \
  >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j --target fuzz_targets >"$build.build.log" 2>&1 || { tail -50 "$build.build.log"; exit 1; }
for target in "$build"/fuzz/*_fuzz; do
  corpus=$(mktemp -d)
  echo "fuzzing $(basename "$target") for ${seconds}s"
  "$target" -max_total_time="$seconds" -max_len=200000 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=0 "$corpus" 2>"$corpus.log" || { tail -40 "$corpus.log"; exit 1; }
  grep -E '^(Done|#[0-9]+ +DONE)' "$corpus.log" | tail -1 || true
  rm -rf "$corpus" "$corpus.log"
done
