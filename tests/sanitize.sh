#!/usr/bin/env bash
# Builds the program with AddressSanitizer and UndefinedBehaviorSanitizer and runs the whole
# show headless (silent and with the sound card playing into a WAV); any report fails.
# Usage: sanitize.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1 build=$2
cmake -S "$src" -B "$build" -DVELMORA_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_TESTING=OFF -DVELMORA_BENCH=OFF >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j --target velmora_with_tail >"$build.build.log" 2>&1 ||
  { tail -50 "$build.build.log"; exit 1; }
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:exitcode=99
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=98
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run() {
  local name=$1 input=$2; shift 2
  local start=$SECONDS
  if ! printf '%b' "$input" | "$build/velmora" --headless "$@" >"$work/$name.out" 2>"$work/$name.err"; then
    echo "sanitized run '$name' failed:"; tail -40 "$work/$name.err"; exit 1
  fi
  if grep -qE 'runtime error|AddressSanitizer|LeakSanitizer' "$work/$name.err"; then
    echo "sanitized run '$name' reported:"; head -40 "$work/$name.err"; exit 1
  fi
  echo "sanitized run '$name': clean in $((SECONDS - start)) s"
}
run silent 'X EPGW DL NCCOV BZCC RTCC XW NGQDZSD!\n' --sound none
run sound '\n' --sound sbpro --wav "$work/show.wav"
