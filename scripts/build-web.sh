#!/usr/bin/env bash
# Builds the browser version into a static folder: index.html, the page script, velmora.js and
# velmora.wasm, the show's data (velmora.data) and the audio worklet with libopenmpt.
# Usage: scripts/build-web.sh [NATIVE_BUILD_DIR [OUT_DIR]]   (defaults: build, build/web)
# The native build is needed first (its asset step makes the show's data): cmake --build build.
# Serve the folder with any static server, e.g. python3 -m http.server -d build/web 8000.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
native=$(realpath -m "${1:-$root/build}")
out=$(realpath -m "${2:-$native/web}")

if [ ! -f "$native/assets/assets_data.cpp" ] || [ ! -f "$native/assets/tail_picture.bin" ]; then
  echo "build-web: $native has no assets yet: run cmake --build $native first" >&2
  exit 1
fi
if [ ! -f "$root/node_modules/chiptune3/libopenmpt.worklet.js" ]; then
  (cd "$root" && npm ci --no-audit --no-fund --loglevel=error)
fi
# Debian's emscripten runs its optimiser under node and finds acorn there.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
work="$native/web-build"
emcmake cmake -S "$root/web" -B "$work" -DVELMORA_NATIVE_BUILD="$native" -Dsite="$out" >/dev/null
cmake --build "$work" -j "$(nproc)"
# Compressed copies beside the files, for static servers that send them as they are (nginx's
# gzip_static, or the tests' server): a third of the transfer.
for f in "$out"/*.js "$out"/*.wasm "$out"/*.data "$out"/*.html "$out"/*.webmanifest; do
  if [ ! -f "$f.gz" ] || [ "$f" -nt "$f.gz" ]; then gzip -9 -n -k -f "$f"; fi
done
echo "build-web: $out"
