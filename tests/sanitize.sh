#!/usr/bin/env bash
# Runs the program built with AddressSanitizer and UndefinedBehaviorSanitizer through the whole
# show headless (silent and with the sound card playing into a WAV); any report fails.
# Usage: sanitize.sh BUILD_DIR (a build folder configured with -DVELMORA_SANITIZE=ON and built:
# the tests' check_builds target makes build/sanitized)
set -euo pipefail
build=$1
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
