#!/usr/bin/env bash
# Runs libFuzzer targets briefly, each from an empty corpus.
# Usage: fuzz.sh BUILD_DIR [SECONDS [TARGET...]] (every target when none is named; BUILD_DIR is
# a clang build folder configured with -DVELMORA_FUZZ=ON and its fuzz_targets built: the tests'
# check_builds target makes build/fuzzing)
set -euo pipefail
build=$1 seconds=${2:-20}
shift $(( $# < 2 ? $# : 2 ))
if (( $# > 0 )); then targets=("${@/#/$build/fuzz/}"); else targets=("$build"/fuzz/*_fuzz); fi
work=$(mktemp -d)
export TMPDIR=$work  # the targets' scratch files go with it
trap 'rm -rf "$work"' EXIT
for target in "${targets[@]}"; do
  corpus=$work/$(basename "$target")
  mkdir "$corpus"
  echo "fuzzing $(basename "$target") for ${seconds}s"
  "$target" -max_total_time="$seconds" -max_len=200000 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=0 "$corpus" 2>"$corpus.log" || { tail -40 "$corpus.log"; exit 1; }
  grep -E '^(Done|#[0-9]+ +DONE)' "$corpus.log" | tail -1 || true
done
