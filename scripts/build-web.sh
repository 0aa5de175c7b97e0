#!/usr/bin/env bash
# Builds the browser version into a static folder: index.html, the page's scripts, velmora.js
# and velmora.wasm, the show's data (velmora.data) and the audio worklet with libopenmpt, each
# but the page, its manifest and its service worker under a name with its contents' hash, with
# a .gz copy beside each; and that folder as velmora-web-VERSION.zip beside it.
# Usage: scripts/build-web.sh [NATIVE_BUILD_DIR [OUT_DIR]]   (defaults: build, build/web)
# The native build's asset step makes the show's data and the icons: a native build folder that
# is not there yet is configured here (the program alone, -DBUILD_TESTING=OFF), and those steps
# are brought up to date. Needs what
# scripts/install-deps.sh --web installs (emscripten and the pinned npm packages).
# Serve the folder with any static server, e.g. python3 -m http.server -d build/web 8000.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
native=$(realpath -m "${1:-$root/build}")
out=$(realpath -m "${2:-$native/web}")

if ! command -v emcmake >/dev/null 2>&1 ||
  [ ! -f "$root/node_modules/chiptune3/libopenmpt.worklet.js" ]; then
  echo "build-web: emscripten or the npm packages are missing: run scripts/install-deps.sh --web" >&2
  exit 1
fi
if [ ! -f "$native/CMakeCache.txt" ]; then
  echo "build-web: configuring the native build in $native" >&2
  cmake -S "$root" -B "$native" -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build "$native" --target velmora_web_inputs -j "$(nproc)" >/dev/null
# Debian's emscripten runs its optimiser under node and finds acorn there.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
work="$native/web-build"
emcmake cmake -S "$root/web" -B "$work" -DVELMORA_NATIVE_BUILD="$native" -Dsite="$out" >/dev/null
cmake --build "$work" -j "$(nproc)"
# The folder as one archive beside it, for hosts that take an upload: the files at its top.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$native/CMakeCache.txt")
archive="$(dirname "$out")/velmora-web-$version.zip"
rm -f "$archive"
(cd "$out" && cmake -E tar cf "$archive" --format=zip -- $(ls -A | LC_ALL=C sort))
echo "build-web: $out and $archive"
