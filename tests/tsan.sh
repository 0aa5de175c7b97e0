#!/usr/bin/env bash
# Runs the program built with ThreadSanitizer where it has threads of its own: a recording with
# its frames (the encoder's writer threads and the PNG workers beside the show), a .webm clip
# (the threads that feed its stretches' coders, each beside the others and the show), and a live
# window under a private Xvfb with its music on a private PulseAudio server (SDL's audio thread
# pulling the sound card while the show runs). Reports that come from the system's libraries
# alone are suppressed by tests/tsan.supp, each with its reason; any other report fails.
# Usage: tsan.sh BUILD_DIR (a build folder configured with -DVELMORA_TSAN=ON and built: the
# tests' check_builds target makes build/thread-sanitized)
set -euo pipefail
build=$(realpath "$1")
src=$(cd "$(dirname "$0")/.." && pwd)
export TSAN_OPTIONS="suppressions=$src/tests/tsan.supp:halt_on_error=0:exitcode=66:second_deadlock_stack=1"
work=$(mktemp -d)
xvfb=
pulse=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  [ -n "$pulse" ] && kill "$pulse" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Fails on a non-zero exit code or any ThreadSanitizer report in the run's standard error.
check() {
  local name=$1 start=$2 code=$3
  if grep -q 'WARNING: ThreadSanitizer' "$work/$name.err"; then
    echo "thread-sanitized run '$name' reported:"; grep -A40 'WARNING: ThreadSanitizer' "$work/$name.err" | head -120
    exit 1
  fi
  if [ "$code" != 0 ]; then
    echo "thread-sanitized run '$name' failed ($code):"; tail -40 "$work/$name.err"; exit 1
  fi
  echo "thread-sanitized run '$name': clean in $((SECONDS - start)) s"
}

# A recording of the show's last minutes with every frame as a PNG.
start=$SECONDS code=0
printf '\n\n' | (cd "$work" && "$build/velmora" --record "$work/show.mkv" --frames "$work/frames" \
  --start-at tick:11000 --sound sbpro) >"$work/recording.out" 2>"$work/recording.err" || code=$?
check recording "$start" "$code"
[ -s "$work/show.mkv" ] || { echo "the thread-sanitized recording left no file"; exit 1; }

# A .webm clip of three stretches.
start=$SECONDS code=0
printf '\n\n' | (cd "$work" && "$build/velmora" --record "$work/clip.webm" --start-at tick:11000 \
  --until tick:12000 --sound sbpro) >"$work/webm.out" 2>"$work/webm.err" || code=$?
check webm "$start" "$code"
[ -s "$work/clip.webm" ] || { echo "the thread-sanitized .webm clip left no file"; exit 1; }

# A window with its music: the show runs ahead to its last seconds, plays them in the window
# with the sound card on the sound server, and ends by itself.
display=
for n in $(seq 150 200); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=:$n; break; }
done
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
mkdir -p "$work/pulse"
export XDG_RUNTIME_DIR=$work/pulse HOME=$work/pulse PULSE_RUNTIME_PATH=$work/pulse/run \
  PULSE_STATE_PATH=$work/pulse/state PULSE_SERVER=unix:$work/pulse/native
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
  --load="module-null-sink sink_name=velmora_null rate=44100 channels=2" \
  --load="module-native-protocol-unix auth-anonymous=1 socket=$work/pulse/native" \
  >"$work/pulse.log" 2>&1 &
pulse=$!
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || { echo "PulseAudio did not start:"; cat "$work/pulse.log"; exit 1; }
start=$SECONDS code=0
printf '\n\n' >"$work/typed"
(cd "$work" && DISPLAY=$display SDL_AUDIODRIVER=pulseaudio \
  exec "$build/velmora" --sound sbpro --start-at tick:13300 <"$work/typed") >"$work/window.out" \
  2>"$work/window.err" &
show=$!
# While it plays: a pause and its resume (the audio thread stopped and started from the main
# one) and a jump forward (the gate runs ahead while the device waits), then on to the end.
window=
for _ in $(seq 600); do
  window=$(DISPLAY=$display xdotool search --name '^Velmora$' 2>/dev/null | head -1) || true
  [ -n "$window" ] && break
  sleep 0.1
done
if [ -n "$window" ]; then
  # Paced on purpose: the show plays a while between the keys, so that each meets the threads
  # at work.
  sleep 2
  for key in space space Right; do
    DISPLAY=$display xdotool windowfocus --sync "$window" key "$key" 2>/dev/null || true
    sleep 1.5
  done
fi
wait "$show" || code=$?
check window "$start" "$code"
