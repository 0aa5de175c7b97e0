#!/usr/bin/env bash
# The closing trials of the output files' safety and of the terminal, run as a hostile and a
# careless user would: random signals at random moments over every output and encoder, full
# disks for every format (a small tmpfs, so as root), concurrent runs on one name, special and
# /proc paths, bg/fg storms and Ctrl-S under tmux, and option fuzzing with control characters.
# Each trial runs for its share of the time given and prints one line: runs, failures, and the
# first failures' details. The whole script fails when any trial found a fault.
# Not part of ctest: it is long, needs root for the tmpfs mounts, and keys off random moments.
# Usage: bench/trials.sh [VELMORA] [SECONDS_PER_TRIAL] [PARALLEL] [TRIAL...]
#   trials: signals disk concurrent paths terminal fuzz until (default: all of them)
set -uo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
exe=$(realpath "${1:-$src/build/velmora}")
budget=${2:-60}
parallel=${3:-4}
shift 3 2>/dev/null || shift $#
trials=("$@")
[ ${#trials[@]} -eq 0 ] && trials=(signals disk concurrent paths terminal fuzz until)
[ -x "$exe" ] || { echo "no program at $exe"; exit 2; }
for tool in ffmpeg ffprobe tmux python3 timeout setsid; do
  command -v "$tool" >/dev/null || { echo "$tool is needed"; exit 2; }
done
work=$(mktemp -d /tmp/velmora-trials.XXXXXX)
mounts=()
cleanup() {
  for m in "${mounts[@]}"; do umount -l "$m" 2>/dev/null; done
  tmux -L "velmora-trials-$$" kill-server 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
confirm='X EPGW DL NCCOV BZCC RTCC XW NGQDZSD!'
declare -A signum=([INT]=2 [TERM]=15 [HUP]=1 [QUIT]=3 [PIPE]=13 [USR1]=10 [USR2]=12 [ALRM]=14)
signals=(INT TERM HUP QUIT PIPE USR1 USR2 ALRM)
failed_trials=0

# --- checks of finished files: each prints nothing when the file is whole, else why not ---
check_video() {  # a recording or capture decodes to its end without one error
  local f=$1 err
  [ -s "$f" ] || { echo "$f empty or missing"; return; }
  if [[ $f == *.gif ]]; then err=$(check_gif "$f"); [ -n "$err" ] && { echo "$err"; return; }; fi
  err=$(ffprobe -v error "$f" 2>&1) || { echo "$f: ffprobe: ${err:0:160}"; return; }
  # the null muxer's own complaint about the decoded pictures' timestamps is no fault of the file
  err=$(ffmpeg -nostdin -v error -i "$f" -f null - 2>&1 | grep -v 'non monotonically increasing dts')
  [ -z "$err" ] || echo "$f: ffmpeg: ${err:0:160}"
}
check_gif() {  # every block of the GIF there, up to its trailer
  python3 - "$1" <<'EOF'
import sys
p = sys.argv[1]
b = open(p, 'rb').read()
def cut(why): print(p, why); sys.exit()
if b[:6] not in (b'GIF87a', b'GIF89a'): cut('not a GIF')
i = 13 + (3 << ((b[10] & 7) + 1) if b[10] & 0x80 else 0)
def blocks(i):
    while True:
        if i >= len(b): cut('cut in a block')
        if b[i] == 0: return i + 1
        i += 1 + b[i]
frames = 0
while True:
    if i >= len(b): cut('no trailer')
    t = b[i]
    if t == 0x3b: break
    if t == 0x21: i = blocks(i + 2)
    elif t == 0x2c:
        f = b[i + 9]; i += 10
        if f & 0x80: i += 3 << ((f & 7) + 1)
        i = blocks(i + 1); frames += 1
    else: cut('a stray byte at %d' % i)
if i + 1 != len(b): cut('bytes after the trailer')
if frames == 0: cut('no pictures')
EOF
}
check_wav() {  # RIFF and data sizes match the file (PATH [stream]: a stream's may be unknown)
  python3 - "$@" <<'EOF'
import struct, sys
p = sys.argv[1]
try: b = open(p, 'rb').read()
except OSError as e: print(p, e); sys.exit()
if len(b) < 44 or b[:4] != b'RIFF' or b[8:12] != b'WAVE': print(p, 'not a WAV'); sys.exit()
stream = len(sys.argv) > 2 and struct.unpack('<I', b[4:8])[0] == 0xffffffff
if not stream and struct.unpack('<I', b[4:8])[0] != len(b) - 8: print(p, 'RIFF size', struct.unpack('<I', b[4:8])[0], 'file', len(b))
i = 12
while i + 8 <= len(b):
    tag, n = b[i:i+4], struct.unpack('<I', b[i+4:i+8])[0]
    if tag == b'data':
        if not stream and i + 8 + n != len(b): print(p, 'data size', n, 'left', len(b) - i - 8)
        break
    i += 8 + n + (n & 1)
else: print(p, 'no data chunk')
EOF
}
check_trace() {  # every line JSON, the last a whole line
  python3 - "$1" <<'EOF'
import json, sys
p = sys.argv[1]
try: b = open(p, 'rb').read()
except OSError as e: print(p, e); sys.exit()
if b and not b.endswith(b'\n'): print(p, 'last line cut'); sys.exit()  # a stretch can hold no event
for n, line in enumerate(b.split(b'\n')[:-1]):
    try: json.loads(line)
    except ValueError: print(p, 'line', n + 1, 'not JSON'); break
EOF
}
check_frames() {  # every picture the index names is there and its PNG chunks' CRCs hold
  python3 - "$1" <<'EOF'
import json, os, struct, sys, zlib
d = sys.argv[1]
try: lines = open(os.path.join(d, 'frames.jsonl'), 'rb').read()
except OSError as e: print(d, e); sys.exit()
if not lines.endswith(b'\n'): print(d, 'frames.jsonl cut'); sys.exit()
seen = set()
for line in lines.split(b'\n')[:-1]:
    try: r = json.loads(line)
    except ValueError: print(d, 'frames.jsonl not JSON'); sys.exit()
    if 'frame' not in r: print(d, 'a line without its frame'); sys.exit()
    name = 'frame_%06d.png' % r['frame']
    if name in seen: continue
    seen.add(name)
    try: b = open(os.path.join(d, name), 'rb').read()
    except OSError as e: print(d, e); sys.exit()
    if b[:8] != b'\x89PNG\r\n\x1a\n': print(d, name, 'not a PNG'); sys.exit()
    i = 8
    while i < len(b):
        if i + 12 > len(b): print(d, name, 'cut'); sys.exit()
        n = struct.unpack('>I', b[i:i+4])[0]
        if zlib.crc32(b[i+4:i+8+n]) != struct.unpack('>I', b[i+8+n:i+12+n] or b'\0\0\0\0')[0]:
            print(d, name, 'bad CRC'); sys.exit()
        if b[i+4:i+8] == b'IEND': break
        i += 12 + n
    else: print(d, name, 'no IEND'); sys.exit()
if not seen: print(d, 'no pictures')
EOF
}
check_output() {  # KIND PATH
  case $1 in
    wav) check_wav "$2" ;; trace) check_trace "$2" ;; frames) check_frames "$2" ;;
    *) check_video "$2" ;;
  esac
}
leftovers() {  # temporaries and locks in or under DIR
  find "$1" \( -name '*velmora-part*' -o -name '*velmora-lock' -o -name '.velmora-frames-lock' \) 2>/dev/null |
    head -3 | tr '\n' ' '
}
session_left() {  # processes still in session SID (ffmpeg left running)
  ps -e -o sid=,comm= | awk -v s="$1" '$1 == s { print $2 }' | sort -u | tr '\n' ' '
}
option_of() {  # the option that writes KIND to PATH
  case $1 in
    wav) echo --wav "$2" ;; trace) echo --trace "$2" ;; frames) echo --frames "$2" ;;
    *) echo --record "$2" ;;
  esac
}
name_of() {  # the output's name for KIND in DIR
  case $1 in
    wav) echo "$2/out.wav" ;; trace) echo "$2/out.jsonl" ;; frames) echo "$2/frames" ;;
    *) echo "$2/out.$1" ;;
  esac
}
put_old() {  # an old file (or folder) under the output's name
  if [ "$1" = frames ]; then mkdir -p "$2" && echo OLD >"$2/mine.txt"; else echo OLD >"$2"; fi
}
old_kept() {  # prints why the old file is not what it was
  if [ "$1" = frames ]; then
    [ "$(cat "$2/mine.txt" 2>/dev/null)" = OLD ] || echo "$2/mine.txt changed"
    [ -e "$2/frames.jsonl" ] && echo "$2 holds pictures"
  else
    [ "$(cat "$2" 2>/dev/null)" = OLD ] || echo "$2 not the old file"
  fi
}
stretch_for() {  # a short stretch (start, until) that suits KIND's speed
  local starts=(12 2 5 7 9) s
  s=${starts[RANDOM % ${#starts[@]}]}
  case $s in
    12) echo "--start-at 12 --until 14" ;; 2) echo "--start-at 2 --until 3" ;;
    5) echo "--start-at tick:3000 --until tick:$((3000 + 60 + RANDOM % 200))" ;;
    7) echo "--start-at tick:4500 --until tick:$((4500 + 60 + RANDOM % 200))" ;;
    9) echo "--start-at 9 --until tick:$((6000 + 60 + RANDOM % 150))" ;;
  esac
}

# Each trial appends "ok" or "FAIL details" lines to its file; runs go at most $parallel at once.
record() { echo "$2" >>"$work/$1.results"; }
throttle() { while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n; done; }
summary() {
  local name=$1 f=$work/$1.results runs fails
  runs=$(wc -l <"$f" 2>/dev/null || echo 0)
  fails=$(grep -c '^FAIL' "$f" 2>/dev/null)
  printf '%-11s %5d runs, %4d failures\n' "$name:" "$runs" "$fails"
  local kinds
  kinds=$(grep '^ok .' "$f" 2>/dev/null | cut -d' ' -f2- | sort | uniq -c | awk '{$1=$1; print}' | tr '\n' ',' | sed 's/,$//; s/,/, /g')
  [ -n "$kinds" ] && echo "    passed: $kinds" | fold -s -w 100 | sed '2,$s/^/    /'
  grep '^FAIL' "$f" 2>/dev/null | sort | uniq -c | sort -rn | head -8 | sed 's/^/    /'
  [ "$fails" -eq 0 ] || failed_trials=$((failed_trials + 1))
}

# --- random signals at random moments over every output ---
signal_stretch() {  # KIND: what each kind records in the signal trial, a second or two of work
  case $1 in
    wav | trace) echo "--headless" ;; frames) echo "--headless --start-at 9" ;;
    mkv | gif) echo "--start-at 12 --until 14" ;; mp4 | webm) echo "--start-at tick:3000 --until tick:3150" ;;
    all) echo "--start-at 9 --until 10" ;;
  esac
}
declare -A took_ms
signal_run() {  # N KIND
  local d=$work/sig.$1 kind=$2 sig delay name pid rc why left ms
  mkdir -p "$d"
  sig=${signals[RANDOM % ${#signals[@]}]}
  # any moment of the run, from its first instant to a little past its usual end
  ms=$((RANDOM % (${took_ms[$kind]} * 12 / 10 + 1)))
  [ $((RANDOM % 8)) -eq 0 ] && ms=$((RANDOM % 30))
  delay=$(printf '%d.%03d' $((ms / 1000)) $((ms % 1000)))
  name=$(name_of "$kind" "$d")
  put_old "$kind" "$name"
  local args
  if [ "$kind" = all ]; then
    args="--wav $d/out.wav --trace $d/out.jsonl --frames $d/frames --record $d/out.mkv"
    put_old wav "$d/out.wav"
  else
    args=$(option_of "$kind" "$name")
  fi
  extra=$(signal_stretch "$kind")
  [[ $kind == gif ]] && extra="$extra --graphics-only"
  [[ $kind == mp4 || $kind == webm ]] && [ $((RANDOM % 2)) -eq 0 ] && extra="$extra --graphics-only"
  { (cd "$d" && exec setsid "$exe" $args $extra <<<"" >"$d/stdout" 2>"$d/stderr") & } 2>/dev/null
  pid=$!
  sleep "$delay"
  kill -"$sig" "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  rc=$?
  why=""
  left=$(session_left "$pid")
  if [ -n "$left" ]; then sleep 1; left=$(session_left "$pid"); fi
  [ -n "$left" ] && why="$why processes left: $left;"
  if [ "$rc" -eq $((128 + ${signum[$sig]})) ]; then
    [ -n "$(leftovers "$d")" ] && why="$why leftovers after SIG$sig: $(leftovers "$d" | sed "s|$d/||g");"
    local o
    o=$(old_kept "$kind" "$name")
    [ -n "$o" ] && why="$why old output changed after SIG$sig;"
    [ "$kind" = all ] && [ -e "$d/out.mkv" ] && why="$why out.mkv left after SIG$sig;"
    # what was not written is said, by the signal's name (one before the outputs were opened
    # finds none to name)
    grep -s 'stopped by SIG' "$d/stderr" | grep -qv "stopped by SIG$sig\$" && why="$why a line names another signal;"
  elif [ "$rc" -eq 0 ]; then
    local bad
    if [ "$kind" = all ]; then
      bad="$(check_wav "$d/out.wav")$(check_trace "$d/out.jsonl")$(check_frames "$d/frames")$(check_video "$d/out.mkv")"
    else
      bad=$(check_output "$kind" "$name")
    fi
    [ -n "$bad" ] && why="$why exit 0 with a damaged file: ${bad//$d\//};"
    [ -n "$(leftovers "$d")" ] && why="$why leftovers after exit 0;"
  else
    why="$why SIG$sig gave exit $rc: $(tail -1 "$d/stderr" | cut -c1-120);"
  fi
  if [ -n "$why" ]; then record signals "FAIL $kind SIG$sig:$why"; cp -r "$d" "$work/kept.sig.$1" 2>/dev/null
  else record signals "ok $kind $([ "$rc" -eq 0 ] && echo finished || echo stopped)"; fi
  rm -rf "$d"
}
capture_signal_run() {  # N: a live terminal run with a capture, stopped by a signal
  local d=$work/cap.$1 sig sock="velmora-trials-$$-$1" rc why=""
  mkdir -p "$d/videos"
  sig=${signals[RANDOM % ${#signals[@]}]}
  tmux -L "$sock" -f /dev/null new-session -d -x 100 -y 40 -s t \
    "cd $d && stty -g >stty.before; XDG_VIDEOS_DIR=$d/videos sh -c 'echo \$\$ >pid; exec $exe --terminal \
--sound none --start-at credits --typed \"$confirm\"' 2>stderr; echo \$? >rc; stty -g >stty.after; sleep 30" 2>/dev/null
  local pid="" i
  for i in $(seq 50); do [ -s "$d/pid" ] && pid=$(cat "$d/pid") && break; sleep 0.1; done
  for i in $(seq 100); do tmux -L "$sock" capture-pane -p -t t 2>/dev/null | grep -q '11/14' && break; sleep 0.1; done
  tmux -L "$sock" send-keys -t t r
  for i in $(seq 50); do ls "$d/videos" | grep -q . && break; sleep 0.1; done
  sleep "0.$((RANDOM % 10))$((RANDOM % 10))"
  kill -"$sig" "$pid" 2>/dev/null
  for i in $(seq 100); do [ -s "$d/stty.after" ] && break; sleep 0.05; done
  [ -s "$d/stty.after" ] || why="$why still running 5 s after SIG$sig;"
  local rc state
  rc=$(cat "$d/rc" 2>/dev/null)
  [ "$rc" = $((128 + ${signum[$sig]})) ] || why="$why exit $rc;"
  state=$(tmux -L "$sock" display -p -t t '#{alternate_on}#{cursor_flag}#{keypad_flag}' 2>/dev/null)
  [ "$state" = 010 ] || why="$why terminal not given back (alternate, cursor, keypad: $state);"
  cmp -s "$d/stty.before" "$d/stty.after" || why="$why line modes not restored;"
  [ -n "$(ls -A "$d/videos")" ] && why="$why capture left after SIG$sig: $(ls -A "$d/videos" | head -2 | tr '\n' ' ');"
  [ -n "$(leftovers "$d")" ] && why="$why leftovers;"
  tmux -L "$sock" kill-server 2>/dev/null
  if [ -n "$why" ]; then record signals "FAIL capture SIG$sig:$why"; else record signals "ok capture stopped"; fi
  rm -rf "$d"
}
trial_signals() {
  local end=$((SECONDS + budget)) n=0 kinds=(wav trace frames mkv mp4 webm gif all capture) k t0
  for k in "${kinds[@]}"; do  # how long each kind's run takes here, unstopped
    [ "$k" = capture ] && continue
    mkdir -p "$work/cal" && t0=$(date +%s%N)
    (cd "$work/cal" && "$exe" $(option_of "$k" "$work/cal/$(basename "$(name_of "$k" x)")") $(signal_stretch "$k") \
      $([ "$k" = gif ] && echo --graphics-only) <<<"" >/dev/null 2>&1)
    [ "$k" = all ] && (cd "$work/cal" && "$exe" --wav a.wav --trace a.jsonl --frames fr --record a.mkv $(signal_stretch all) <<<"" >/dev/null 2>&1)
    took_ms[$k]=$((($(date +%s%N) - t0) / 1000000))
    rm -rf "$work/cal"
  done
  echo "    unstopped runs (ms): $(for k in "${!took_ms[@]}"; do printf '%s %s, ' "$k" "${took_ms[$k]}"; done)"
  while [ $SECONDS -lt $end ]; do
    throttle
    local k=${kinds[n % ${#kinds[@]}]}
    if [ "$k" = capture ]; then capture_signal_run $n & else signal_run $n "$k" & fi
    n=$((n + 1))
  done
  wait
}

# --- full disks: a small tmpfs for every format, the capture and the other outputs ---
disk_run() {  # N KIND
  local d=$work/disk.$1 kind=$2 rc why="" name free
  mkdir -p "$d"
  local need_kb=${size_kb[$kind]:-600}
  mount -t tmpfs -o size=$((need_kb * 2 + 1024))k tmpfs "$d" || { record disk "FAIL cannot mount a tmpfs (root?)"; return; }
  name=$(name_of "$kind" "$d")
  put_old "$kind" "$name"
  # room left: anything from nothing to a little more than the output needs
  free=$(((RANDOM * 32768 + RANDOM) % (need_kb * 13 / 10 + 8)))
  local avail
  avail=$(df -k --output=avail "$d" | tail -1)
  [ "$avail" -gt "$free" ] && head -c $(((avail - free) * 1024)) /dev/zero >"$d/filler" 2>/dev/null
  local args
  args=$(option_of "$kind" "$name")
  if [ "$kind" = capture ]; then
    rm -f "$name"
    mkdir -p "$d/videos" && echo OLD >"$d/videos/mine.txt"
    local sock="velmora-trials-$$-d$1" i
    tmux -L "$sock" -f /dev/null new-session -d -x 100 -y 40 -s t \
      "cd $d && XDG_VIDEOS_DIR=$d/videos $exe --terminal --sound none --start-at credits \
--typed '$confirm' 2>$work/disk.$1.err; echo \$? >$work/disk.$1.rc; sleep 30" 2>/dev/null
    for i in $(seq 100); do tmux -L "$sock" capture-pane -p -t t 2>/dev/null | grep -q '11/14' && break; sleep 0.1; done
    tmux -L "$sock" send-keys -t t r
    sleep "$((RANDOM % 2)).$((RANDOM % 10))"
    tmux -L "$sock" send-keys -t t r
    for i in $(seq 100); do grep -q 'captur\|velmora:' "$work/disk.$1.err" 2>/dev/null && break; sleep 0.1; done
    sleep 0.3
    tmux -L "$sock" send-keys -t t q
    for i in $(seq 100); do [ -s "$work/disk.$1.rc" ] && break; sleep 0.1; done
    tmux -L "$sock" kill-server 2>/dev/null
    rc=$(cat "$work/disk.$1.rc" 2>/dev/null || echo none)
    local got
    got=$(ls "$d/videos" | grep -v mine.txt | head -1)
    if grep -q 'velmora: captured' "$work/disk.$1.err"; then
      [ -n "$got" ] && why="$why$(check_video "$d/videos/$got")" || why="$why said captured, no file;"
    else
      [ -n "$got" ] && why="$why capture failed but $got left;"
      grep -q 'velmora:' "$work/disk.$1.err" || why="$why no line said why no capture;"
    fi
    [ "$(cat "$d/videos/mine.txt")" = OLD ] || why="$why the user's file changed;"
    [ "$rc" = 0 ] || [ "$rc" = 1 ] || why="$why exit $rc;"
    grep -q 'velmora: captured' "$work/disk.$1.err" && rc="$rc captured" || rc="$rc refused"
  else
    local extra
    extra=$(signal_stretch "$kind")
    [ "$kind" = gif ] && extra="$extra --graphics-only"
    (cd "$d" && timeout 120 "$exe" $args $extra <<<"" >/dev/null 2>"$work/disk.$1.err")
    rc=$?
    if [ "$rc" -eq 0 ]; then
      local bad
      bad=$(check_output "$kind" "$name")
      [ -n "$bad" ] && why="$why exit 0 with a damaged file (${free} KB free): ${bad//$d\//};"
    else
      local o
      o=$(old_kept "$kind" "$name")
      [ -n "$o" ] && why="$why exit $rc and the old file lost;"
      [ "$rc" -eq 1 ] || why="$why exit $rc;"
      grep -q 'velmora:' "$work/disk.$1.err" || why="$why nothing said;"
    fi
  fi
  [ -n "$(leftovers "$d")" ] && why="$why leftovers: $(leftovers "$d" | sed "s|$d/||g");"
  if [ -n "$why" ]; then
    record disk "FAIL $kind:$why"
    mkdir -p "$work/kept.disk.$1" && cp -r "$d/." "$work/disk.$1.err" "$work/kept.disk.$1" 2>/dev/null
    rm -f "$work/kept.disk.$1/filler"
  else record disk "ok $kind rc=$rc"; fi
  umount -l "$d"
  rm -rf "$d" "$work/disk.$1".*
}
declare -A size_kb
trial_disk() {
  local end=$((SECONDS + budget)) n=0 kinds=(mkv mp4 webm gif wav frames trace capture) k
  for k in "${kinds[@]}"; do  # how much each kind's output takes, with room enough
    [ "$k" = capture ] && continue
    mkdir -p "$work/cal"
    local out
    out=$(basename "$(name_of "$k" x)")
    (cd "$work/cal" && "$exe" $(option_of "$k" "$work/cal/$out") $(signal_stretch "$k") \
      $([ "$k" = gif ] && echo --graphics-only) <<<"" >/dev/null 2>&1)
    size_kb[$k]=$(du -sk "$work/cal/$out" | cut -f1)
    rm -rf "$work/cal"
  done
  echo "    output sizes (KB): $(for k in "${!size_kb[@]}"; do printf '%s %s, ' "$k" "${size_kb[$k]}"; done)"
  while [ $SECONDS -lt $end ]; do
    throttle
    disk_run $n "${kinds[n % ${#kinds[@]}]}" &
    n=$((n + 1))
  done
  wait
}

# --- concurrent runs on the same names ---
concurrent_round() {  # N: 2 to 4 runs at once on one name (or a folder and a name inside it)
  local d=$work/conc.$1 kind count why="" i rcs=() kinds=(wav trace frames mkv gif mixed nested)
  mkdir -p "$d"
  kind=${kinds[RANDOM % ${#kinds[@]}]}
  count=$((2 + RANDOM % 3))
  local pids=()
  for i in $(seq "$count"); do
    local args
    case $kind in
      mixed) case $((i % 3)) in 0) args="--wav $d/same" ;; 1) args="--trace $d/same" ;; 2) args="--record $d/same.mkv --trace $d/same" ;; esac ;;
      nested) [ $((i % 2)) -eq 0 ] && args="--frames $d/frames" || args="--trace $d/frames/frames.jsonl" ;;
      *) args=$(option_of "$kind" "$(name_of "$kind" "$d")") ;;
    esac
    [[ $args == *--record* ]] && args="$args --graphics-only"
    (cd "$d" && exec "$exe" $args --start-at 12 --until 14 --headless <<<"" \
      >/dev/null 2>"$d/err.$i") &
    pids+=($!)
  done
  local ok=0
  for i in $(seq "$count"); do
    wait "${pids[i - 1]}"
    local rc=$?
    rcs+=("$rc")
    if [ "$rc" -eq 0 ]; then ok=$((ok + 1))
    elif [ "$rc" -eq 1 ] && grep -q 'is being written by another run\|inside a --frames folder\|No such file or directory' "$d/err.$i"; then :
    else why="$why run $i exit $rc: $(grep velmora: "$d/err.$i" | tail -1 | cut -c1-100);"; fi
  done
  [ "$ok" -ge 1 ] || why="$why no run wrote it (${rcs[*]});"
  case $kind in
    mixed) [ -e "$d/same" ] && { [ "$(head -c 4 "$d/same")" = RIFF ] && why="$why$(check_wav "$d/same")" || why="$why$(check_trace "$d/same")"; } ;;
    nested) [ -e "$d/frames/frames.jsonl" ] && [ -e "$d/frames/000000.png" -o -n "$(ls "$d/frames" | grep png | head -1)" ] && why="$why$(check_frames "$d/frames")" ;;
    *) why="$why$(check_output "$kind" "$(name_of "$kind" "$d")")" ;;
  esac
  [ -n "$(leftovers "$d")" ] && why="$why leftovers;"
  if [ -n "$why" ]; then record concurrent "FAIL $kind x$count:$why"; cp -r "$d" "$work/kept.conc.$1"
  else record concurrent "ok $kind x$count ok=$ok"; fi
  rm -rf "$d"
}
trial_concurrent() {
  local end=$((SECONDS + budget)) n=0
  while [ $SECONDS -lt $end ]; do
    concurrent_round $n  # one round at a time: each round is its own few runs at once
    n=$((n + 1))
  done
}

# --- special and /proc paths: each case its expected end ---
path_case() {  # NAME EXPECT(ok|refused) CHECK COMMAND...: runs the command in a fresh folder
  local name=$1 expect=$2 check=$3 rc why=""
  shift 3
  local d=$work/path
  rm -rf "$d" && mkdir -p "$d" && cd "$d" || return
  echo "the user's own words" >victim.txt
  bash -c "$*" >"$d/stdout" 2>"$d/stderr"
  rc=$?
  [ "$(cat victim.txt)" = "the user's own words" ] || why="$why the input changed;"
  if [[ $expect == signal* ]]; then  # signal: SIGTERM's 143, signalN: exit code N
    local want=${expect#signal}
    [ "$rc" -eq "${want:-143}" ] || why="$why exit $rc, not ${want:-143};"
  elif [ "$expect" = ok ]; then
    [ "$rc" -eq 0 ] || why="$why exit $rc: $(grep velmora: "$d/stderr" | tail -1 | cut -c1-100);"
  else
    [ "$rc" -ne 0 ] || why="$why accepted;"
    [ "$(grep -c 'velmora:' "$d/stderr")" -eq 1 ] || why="$why not one line: $(grep velmora: "$d/stderr" | head -2 | tr '\n' '|' | cut -c1-160);"
  fi
  [ -n "$check" ] && why="$why$(eval "$check")"
  [ -n "$(leftovers "$d")" ] && why="$why leftovers;"
  [ -n "$(find /dev/shm -maxdepth 1 -name ".velmora-trials-$$*" | head -1)" ] && why="$why leftovers in /dev/shm;"
  cd "$work" || return
  if [ -n "$why" ]; then record paths "FAIL $name:$why"; else record paths "ok $name"; fi
}
trial_paths() {
  local v="$exe --headless --start-at 12 --until 13" shm=/dev/shm/velmora-trials-$$
  local rounds=0 end=$((SECONDS + budget))
  while [ $SECONDS -lt $end ] && [ $rounds -lt 3 ]; do
    rounds=$((rounds + 1))
    path_case stdin-trace refused "" "$v --trace /dev/stdin <victim.txt"
    path_case stdin-wav refused "" "$v --wav /dev/stdin <victim.txt"
    path_case proc-fd0 refused "" "$v --trace /proc/self/fd/0 <victim.txt"
    path_case thread-self-fd0 refused "" "$v --trace /proc/thread-self/fd/0 <victim.txt"
    path_case cwd-victim refused "" "$v --trace /proc/self/cwd/victim.txt <victim.txt"
    path_case symlink-to-input refused "" "ln -s victim.txt link && $v --wav link <victim.txt"
    path_case symlink-to-program refused "" "ln -s $exe prog && $v --wav prog"
    local hard=$(dirname "$exe")/.trials-hard-$$.wav
    path_case hardlink-to-program refused "cmp -s $hard $exe || echo ' the program changed;'; rm -f $hard" "ln $exe $hard && $v --wav $hard"
    path_case dev-tty refused "" "script -qec '$v --wav /dev/tty </dev/null' /dev/null >tty.out; grep -a 'velmora:' tty.out >&2; [ \$(wc -c <tty.out) -lt 2000 ] || echo ' binary onto the terminal' >&2; grep -q 'velmora: .*terminal' tty.out && exit 1; exit 0"
    path_case fd-to-input refused "" "exec 5<victim.txt; $v --trace /proc/self/fd/5 <victim.txt"
    path_case cwd-new ok 'check_trace x.jsonl' "$v --trace /proc/self/cwd/x.jsonl </dev/null"
    path_case cwd-old ok 'check_wav old.wav' "echo OLD >old.wav && $v --wav /proc/self/cwd/old.wav </dev/null"
    path_case proc-fd-regular ok 'check_trace t.jsonl' "echo OLD >t.jsonl && exec 5>>t.jsonl && $v --trace /proc/self/fd/5 </dev/null"
    path_case shm-new ok "check_wav $shm-new.wav; rm -f $shm-new.wav" "$v --wav $shm-new.wav </dev/null"
    path_case shm-old-signal signal "[ \"\$(cat $shm-old.wav)\" = OLD ] || echo ' old file changed;'; rm -f $shm-old.wav" \
      "echo OLD >$shm-old.wav && { $exe --headless --frames fr --wav $shm-old.wav </dev/null & p=\$!; sleep 0.3; kill -TERM \$p; wait \$p; }"
    # the sound's pipe closed: the run ends by SIGPIPE (141) as any program writing into a closed
    # pipe does, with no line about the pipe; the trace beside it not written, and said so
    path_case wav-pipe-closed signal141 "[ -e t.jsonl ] && echo ' t.jsonl written;'; [ \"\$(grep velmora: stderr)\" = 'velmora: --trace: t.jsonl was not written: stopped by SIGPIPE' ] || echo ' not the one line about the trace;'" \
      "$exe --headless --wav /dev/stdout --trace t.jsonl </dev/null | head -c 10 >/dev/null; exit \${PIPESTATUS[0]}"
    path_case stdout-closed signal141 "[ -e t.jsonl ] && echo ' t.jsonl written;'" \
      "$exe --headless --trace t.jsonl </dev/null | head -1 >/dev/null; exit \${PIPESTATUS[0]}"
    path_case shm-record ok "check_video $shm.mkv; rm -f $shm.mkv" "$v --record $shm.mkv --graphics-only </dev/null"
    path_case fifo ok 'check_wav got.wav stream' "mkfifo p && { cat p >got.wav & } && $v --wav p </dev/null; wait"
    path_case dev-null ok '' "$v --wav /dev/null --trace /dev/null </dev/null"
    path_case dev-null-record ok '' "$v --record /dev/null.mkv --graphics-only </dev/null 2>&1 | grep -q . ; true"
    path_case stdout-file ok 'check_wav f.wav' "$v --wav /dev/stdout </dev/null >f.wav"
    path_case stdout-append ok "[ \"\$(head -c 8 f.wav)\" = \"\$(printf 'OLD\\nRIFF')\" ] || echo ' not appended;'" "echo OLD >f.wav; $v --wav /dev/stdout </dev/null >>f.wav"
    path_case stdout-pipe ok "[ \"\$(head -c 4 p.wav)\" = RIFF ] || echo ' no WAV through the pipe;'" "$v --wav /dev/stdout </dev/null | cat >p.wav"
    path_case trace-stdout-pipe ok "check_trace p.jsonl" "$v --trace /dev/stdout </dev/null | cat >p.jsonl"
    path_case stdout-tty refused "" "script -qec '$v --wav /dev/stdout </dev/null' /dev/null >tty.out; grep -a 'velmora:' tty.out >&2; [ \$(wc -c <tty.out) -lt 2000 ] || echo ' binary onto the terminal' >&2; grep -q 'velmora: .*terminal' tty.out && exit 1; exit 0"
    path_case long-name ok "check_wav $(printf 'n%.0s' $(seq 251)).wav" "$v --wav $(printf 'n%.0s' $(seq 251)).wav </dev/null"
    path_case lock-with-data refused "[ \"\$(cat .w.wav.velmora-lock)\" = mine ] || echo ' the lock-named file lost;'; rm -f .w.wav.velmora-lock" \
      "echo mine >.w.wav.velmora-lock && $v --wav w.wav </dev/null"
    path_case dangling-symlink ok 'check_wav w.wav' "ln -s nowhere w.wav && $v --wav w.wav </dev/null"
    path_case frames-foreign ok "[ \$(ls fr | grep -c '^other') -eq 200 ] || echo ' others files removed;'" \
      "mkdir fr && { for i in \$(seq 200); do echo x >fr/other\$i.png; done; } && $v --frames fr </dev/null && $v --frames fr </dev/null"
  done
  rm -f "$shm"*
}

# --- the terminal: bg/fg storms and Ctrl-S under tmux ---
moving() {  # SOCKET: the pane changes within 3 s
  local a b i
  a=$(tmux -L "$1" capture-pane -p -e -t t | md5sum)
  for i in $(seq 30); do
    sleep 0.1
    b=$(tmux -L "$1" capture-pane -p -e -t t | md5sum)
    [ "$a" != "$b" ] && return 0
  done
  return 1
}
# the pane's alternate screen, cursor and keypad: 010 is the shell's terminal, 1.. the show's
pane_state() { tmux -L "$1" display -p -t t '#{alternate_on}#{cursor_flag}#{keypad_flag}' 2>/dev/null; }
terminal_round() {  # N
  local sock="velmora-trials-$$-t$1" d=$work/term.$1 why="" i cycles
  mkdir -p "$d"
  tmux -L "$sock" -f /dev/null new-session -d -x 100 -y 40 -s t "env PS1='shell\$ ' bash --norc -i" 2>/dev/null
  sleep 0.3
  tmux -L "$sock" send-keys -t t "cd $d && stty -a | tr ' ' '\n' | grep -E '^-?(icanon|echo|ixon)\$' | tr '\n' ' ' >stty.before" Enter
  # the run alone as the job (a list would go on to its next command at the stop); after it
  # ends, the shell's $? is the last fg's, the run's exit code
  tmux -L "$sock" send-keys -t t "$exe --terminal --sound none --start-at dots --typed '$confirm' 2>err" Enter
  for i in $(seq 100); do [ "$(pane_state "$sock" | cut -c1)" = 1 ] && break; sleep 0.1; done
  sleep 0.5
  cycles=$((3 + RANDOM % 6))
  for i in $(seq "$cycles"); do
    tmux -L "$sock" send-keys -t t C-z
    local j stopped=""
    for j in $(seq 40); do tmux -L "$sock" capture-pane -p -t t | grep -q 'Stopped\|shell\$ *$' && { stopped=1; break; }; sleep 0.05; done
    [ -n "$stopped" ] || why="$why no prompt after Ctrl-Z;"
    [ "$(pane_state "$sock")" = 010 ] || why="$why terminal not given back at Ctrl-Z ($(pane_state "$sock"));"
    if [ $((RANDOM % 3)) -ne 0 ]; then
      tmux -L "$sock" send-keys -t t bg Enter
      # while in the background: the shell's terminal stays the shell's
      for j in $(seq $((5 + RANDOM % 15))); do
        sleep 0.05
        [ "$(pane_state "$sock")" = 010 ] || { why="$why terminal taken in the background;"; break; }
      done
      tmux -L "$sock" send-keys -t t "stty -a | tr ' ' '\n' | grep -E '^-?(icanon|echo|ixon)\$' | tr '\n' ' ' >stty.bg.$i" Enter
      for j in $(seq 40); do [ -s "$d/stty.bg.$i" ] && break; sleep 0.05; done
      [ "$(cat "$d/stty.bg.$i" 2>/dev/null)" = "$(cat "$d/stty.before")" ] || why="$why line mode changed in the background ($(cat "$d/stty.bg.$i" 2>/dev/null));"
      [ "$(pane_state "$sock")" = 010 ] || why="$why terminal taken in the background;"
    fi
    tmux -L "$sock" send-keys -t t fg Enter
    for j in $(seq 60); do [ "$(pane_state "$sock" | cut -c1)" = 1 ] && break; sleep 0.05; done
    [ "$(pane_state "$sock" | cut -c1)" = 1 ] || why="$why not taken back after fg;"
    # the picture moves after fg (within 3 s: a logo holds still for a while)
    moving "$sock" || why="$why picture frozen after fg;"
    sleep "0.$((RANDOM % 5))"
  done
  # Ctrl-S: no stop of the output; q quits
  tmux -L "$sock" send-keys -t t C-s
  sleep 0.3
  moving "$sock" || why="$why picture frozen by Ctrl-S;"
  tmux -L "$sock" send-keys -t t q
  for i in $(seq 60); do tmux -L "$sock" capture-pane -p -t t | tail -2 | grep -q 'shell\$ *$' && [ "$(pane_state "$sock")" = 010 ] && break; sleep 0.05; done
  [ "$(pane_state "$sock")" = 010 ] || why="$why terminal not given back after q ($(pane_state "$sock"));"
  tmux -L "$sock" send-keys -t t 'echo velmora-exit=$?' Enter
  for i in $(seq 40); do tmux -L "$sock" capture-pane -p -t t | grep -q 'velmora-exit=[0-9]' && break; sleep 0.05; done
  tmux -L "$sock" capture-pane -p -t t | grep -q 'velmora-exit=0' || why="$why q did not quit with 0 within 3 s;"
  tmux -L "$sock" send-keys -t t C-q "stty -a | tr ' ' '\n' | grep -E '^-?(icanon|echo|ixon)\$' | tr '\n' ' ' >stty.after" Enter
  for i in $(seq 40); do [ -s "$d/stty.after" ] && break; sleep 0.05; done
  [ "$(cat "$d/stty.after" 2>/dev/null)" = "$(cat "$d/stty.before")" ] || why="$why line mode not restored ($(cat "$d/stty.after" 2>/dev/null));"
  tmux -L "$sock" kill-server 2>/dev/null
  if [ -n "$why" ]; then record terminal "FAIL ${cycles} cycles:$why"; else record terminal "ok $cycles cycles"; fi
  rm -rf "$d"
}
trial_terminal() {
  local end=$((SECONDS + budget)) n=0
  while [ $SECONDS -lt $end ]; do
    throttle
    terminal_round $n &
    n=$((n + 1))
  done
  wait
}

# --- option fuzzing: control characters in every value; nothing unescaped reaches the output ---
fuzz_run() {  # N
  local d=$work/fuzz.$1 why=""
  mkdir -p "$d"
  python3 - "$d/argv" <<'EOF'
import random, sys
opts = ['--record', '--frames', '--wav', '--trace', '--machine', '--sound', '--memory', '--start-at',
        '--until', '--scale', '--typed', '--graphics-only', '--headless', '--fullscreen', '--bogus',
        '--record=', '--wav=', '-x', '--start-at=', '--machine=']
evil = ['\x1b[?1049h', '\x1b]2;PWNED\x07', '\x07', '\x1b[31m', '\x9b2J', '\r', '\x08\x08', '\x7f',
        '\x1bP', '\x0e', '\x1b[6n', '\u202e', '\x00'[:0], '\t', '\x1b\\']
words = ['x.mkv', 'x.wav', 'plasma', 'tick:100', '1:30', '7', 'gus', 'sb1', '486dx2-66', '600',
         'out', '2', '', '-', 'x.gif', '/dev/null/x', 'a/b/c.mp4']
def value():
    w = random.choice(words)
    for _ in range(random.randint(1, 3)):
        e = random.choice(evil); i = random.randint(0, len(w)); w = w[:i] + e + w[i:]
    return w
argv = ['--headless']
for _ in range(random.randint(1, 4)):
    o = random.choice(opts)
    if o.endswith('='): argv.append(o + value())
    elif o in ('--graphics-only', '--headless', '--fullscreen'): argv.append(o)
    elif random.random() < 0.2: argv.append(value())
    else: argv += [o, value()]
open(sys.argv[1], 'wb').write(b'\0'.join(a.encode('utf-8', 'surrogateescape') for a in argv))
EOF
  (cd "$d" && xargs -0 -a argv timeout 5 "$exe" </dev/null >out 2>err)
  local bad
  bad=$(python3 - "$d/out" "$d/err" <<'EOF'
import sys
for p in sys.argv[1:]:
    b = open(p, 'rb').read()
    t = b.decode('utf-8', 'replace')
    for i, c in enumerate(t):
        o = ord(c)
        if (o < 32 and c not in '\n') or 0x7f <= o < 0xa0:
            print(p.rsplit('/', 1)[1], repr(t[max(0, i - 30):i + 10])); sys.exit()
EOF
)
  [ -n "$bad" ] && why=" raw control character: $bad"
  if [ -n "$why" ]; then record fuzz "FAIL$why argv=$(tr '\0' ' ' <"$d/argv" | cat -v | cut -c1-120)"; else record fuzz ok; fi
  rm -rf "$d"
}
trial_fuzz() {
  local end=$((SECONDS + budget)) n=0
  while [ $SECONDS -lt $end ]; do
    throttle
    fuzz_run $n &
    n=$((n + 1))
  done
  wait
}

# --- --start-at and --until: empty, reversed or past the end refused before the show, one line ---
until_case() {  # EXPECT START UNTIL
  local expect=$1 d=$work/until why="" rc
  rm -rf "$d" && mkdir -p "$d"
  local args=(--headless --trace "$d/t.jsonl")
  [ -n "$2" ] && args+=(--start-at "$2")
  args+=(--until "$3")
  timeout 60 "$exe" "${args[@]}" </dev/null >"$d/out" 2>"$d/err"
  rc=$?
  if [ "$expect" = refused ]; then
    [ "$rc" -eq 1 ] || [ "$rc" -eq 2 ] || why="$why exit $rc;"
    [ "$(wc -l <"$d/err")" -eq 1 ] || why="$why $(wc -l <"$d/err") lines;"
    grep -q 'Playing tune\|Initializing' "$d/out" "$d/err" && why="$why after the dialogue;"
    [ -e "$d/t.jsonl" ] && why="$why trace written;"
  else
    [ "$rc" -eq 0 ] || why="$why exit $rc: $(tail -1 "$d/err");"
    why="$why$(check_trace "$d/t.jsonl")"
  fi
  if [ -n "$why" ]; then record until "FAIL $expect '${2}' '${3}':$why"; else record until "ok"; fi
}
trial_until() {
  local c
  # fixed cases first, then random pairs whose answer follows from the ticks
  until_case refused "" 1
  until_case refused "" tick:0
  until_case refused 13 14
  until_case refused credits tick:100
  until_case refused tick:5000 3
  until_case refused plasma plasma
  until_case refused tick:300 tick:300
  until_case refused tick:301 tick:300
  until_case refused "" tick:99999
  until_case refused "" tick:14051
  until_case refused 14 14
  until_case refused "" ""
  until_case ok 12 13
  until_case ok tick:300 tick:301
  until_case ok "" tick:1
  until_case ok 13 tick:14050
  local end=$((SECONDS + budget)) n=0 a b
  while [ $SECONDS -lt $end ] && [ $n -lt 200 ]; do
    a=$((RANDOM % 14200)) b=$((RANDOM % 14200))
    if [ "$b" -gt "$a" ] && [ "$b" -le 14050 ] && [ $((b - a)) -lt 600 ]; then until_case ok "tick:$a" "tick:$b"
    elif [ "$b" -le "$a" ] || [ "$b" -gt 14050 ]; then
      [ "$a" -le 14050 ] && until_case refused "tick:$a" "tick:$b"
    fi
    n=$((n + 1))
  done
}

for t in "${trials[@]}"; do
  start=$SECONDS
  "trial_$t"
  summary "$t"
  echo "    ($((SECONDS - start)) s)"
done
ls -d "$work"/kept.* >/dev/null 2>&1 && { keep=$(mktemp -d /tmp/velmora-trials-kept.XXXXXX); cp -r "$work"/kept.* "$keep"; echo "failed runs' folders kept in $keep"; }
[ "$failed_trials" -eq 0 ]
