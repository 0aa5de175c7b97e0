#!/bin/bash
# The recordings made to be sent, measured: the whole show (Sound Blaster Pro at 11,025 Hz) as
# .mp4 and .webm by the built program, each against the lossless .mkv of the same run. For each:
# the file's size, the time the recording took (against the recording's length; and the
# processor time of the program and its ffmpeg, which other work on the machine changes less),
# and the luma PSNR of every picture against the lossless frames converted to YUV the same way
# (the median, the worst and how many are under 40 dB).
#
#   bash bench/record_quality.sh [build/velmora] [scratch folder, on tmpfs by default] [formats]
# (formats: "mp4 webm" by default)
set -euo pipefail
exe=$(realpath "${1:-build/velmora}")
work=$(mktemp -d "${2:-/dev/shm}/velmora-quality-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
# What the recording does to the lossless frames before its coder: RGB to BT.709 limited-range
# YUV, each pixel a 5 x 6 block at 1600 x 1200, 4:2:0 (ffmpeg_encoder.cpp's picture filter).
to_yuv="scale=out_color_matrix=bt709:out_range=tv:flags=accurate_rnd+full_chroma_int,format=yuv444p"
to_yuv+=",scale=1600:1200:flags=neighbor,format=yuv420p,setsar=1"
# Both sides numbered picture by picture: the .mkv's millisecond times would pair some pictures
# with their neighbours.
number="settb=1/125875,setpts=N*1796"

# Records $1; prints the wall time and the processor time (the program's and ffmpeg's), in s.
record() {
  printf '\n\n' | /usr/bin/time -f "%e %U %S" -o "$1.time" "$exe" --record "$1" --sound sbpro \
    >/dev/null 2>"$1.err"
  awk '{ printf "%s %.1f\n", $1, $2 + $3 }' "$1.time"
}

record reference.mkv >/dev/null
for ext in ${3:-mp4 webm}; do
  read -r wall cpu < <(record "show.$ext")
  ffmpeg -v error -i "show.$ext" -i reference.mkv -lavfi \
    "[1:v]$to_yuv,$number[ref];[0:v]$number[out];[out][ref]psnr=stats_file=psnr.$ext.log" \
    -f null -
  length_s=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "show.$ext")
  python3 - "$ext" "$(stat -c %s "show.$ext")" "$wall" "$cpu" "$length_s" "psnr.$ext.log" <<'PY'
import statistics, sys
ext, size, wall, cpu, length_s, log = sys.argv[1:]
luma = []
for line in open(log):
    fields = dict(kv.split(':', 1) for kv in line.split())
    luma.append(float('inf') if fields['psnr_y'] == 'inf' else float(fields['psnr_y']))
print(f".{ext}: {int(size) / 1e6:.1f} MB, recorded in {float(wall):.1f} s "
      f"({float(length_s) / float(wall):.2f}x its {float(length_s):.1f} s, {float(cpu):.0f} s of "
      f"processor time); luma PSNR over {len(luma)} pictures: "
      f"median {statistics.median(luma):.2f} dB, worst {min(luma):.2f} dB, "
      f"{sum(1 for v in luma if v < 40)} under 40 dB")
PY
done
