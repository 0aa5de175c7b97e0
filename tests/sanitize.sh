#!/usr/bin/env bash
# Runs the program built with AddressSanitizer and UndefinedBehaviorSanitizer through the whole
# show headless (silent, and with the sound card playing into a WAV), a whole recording, and the
# live paths: a short window run under a private Xvfb and a short terminal run under tmux, each
# ending the normal way so that the leak check runs. What the system's display and sound
# libraries keep to the end of the process is suppressed by tests/lsan.supp; any other report
# fails.
# Usage: sanitize.sh BUILD_DIR (a build folder configured with -DVELMORA_SANITIZE=ON and built:
# the tests' check_builds target makes build/sanitized)
set -euo pipefail
build=$1
src=$(cd "$(dirname "$0")/.." && pwd)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:exitcode=99
export LSAN_OPTIONS=suppressions=$src/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=98
work=$(mktemp -d)
xvfb=
tmux_socket=velmora-sanitize-$$
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  tmux -L "$tmux_socket" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
confirmation='X EPGW DL NCCOV BZCC RTCC XW NGQDZSD!'

# Fails on a non-zero exit code or any sanitizer report in the run's standard error.
check() {
  local name=$1 start=$2 code=$3
  if [ "$code" != 0 ]; then
    echo "sanitized run '$name' failed ($code):"; tail -40 "$work/$name.err"; exit 1
  fi
  if grep -qE 'runtime error|AddressSanitizer|LeakSanitizer' "$work/$name.err"; then
    echo "sanitized run '$name' reported:"; head -60 "$work/$name.err"; exit 1
  fi
  echo "sanitized run '$name': clean in $((SECONDS - start)) s"
}
run() {
  local name=$1 input=$2; shift 2
  local start=$SECONDS code=0
  printf '%s\n' "$input" | (cd "$work" && "$build/velmora" "$@") >"$work/$name.out" \
    2>"$work/$name.err" || code=$?
  check "$name" "$start" "$code"
}

run silent "$confirmation" --headless --sound none
run sound '' --headless --sound sbpro --wav "$work/show.wav"
run recording '' --record "$work/show.mkv" --sound sbpro
[ -s "$work/show.mkv" ] || { echo "the sanitized recording left no file"; exit 1; }

# A window: the show runs ahead to its last ticks, plays them in the window, and ends.
display=
for n in $(seq 90 140); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=:$n; break; }
done
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
# SDL's software renderer: under Xvfb an OpenGL renderer is Mesa's rasteriser on the processor,
# whose driver keeps a once-made allocation past its unloading, where the leak check can name no
# library to suppress. The window's own scaler runs either way.
SDL_RENDER_DRIVER=software DISPLAY=$display run window "$confirmation" --sound none \
  --start-at tick:13950

# The terminal: the same under tmux, the picture in blocks, ended the normal way.
start=$SECONDS
tmux -L "$tmux_socket" new-session -d -x 100 -y 30 \
  "env -u DISPLAY -u WAYLAND_DISPLAY TERM=xterm-256color $build/velmora --terminal --sound none \
   --start-at tick:13950 --typed '$confirmation' 2>$work/terminal.err; echo \$? >$work/terminal.code"
for _ in $(seq 1200); do [ -s "$work/terminal.code" ] && break; sleep 0.5; done
check terminal "$start" "$(cat "$work/terminal.code" 2>/dev/null || echo 'no end within 10 minutes')"
