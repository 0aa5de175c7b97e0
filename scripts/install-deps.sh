#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Velmora needs.
# Does nothing when all of them are already there; uses sudo when not run as root.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libsdl2-dev libopenmpt-dev libxmp-dev libpng-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  ffmpeg xvfb xauth xdotool openbox tmux sox pulseaudio pulseaudio-utils
  clang libclang-rt-14-dev clang-format groff-base
  emscripten chromium chromium-driver python3-selenium
)
# The browser build's npm packages come through npm; Debian's npm only where none is there
# (a node installed from elsewhere brings its own).
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# The browser build's pinned packages (libopenmpt as an AudioWorklet module), from the lock file.
install_npm_packages() {
  local root
  root=$(cd "$(dirname "$0")/.." && pwd)
  if [ ! -f "$root/node_modules/chiptune3/libopenmpt.worklet.js" ]; then
    (cd "$root" && npm ci --no-audit --no-fund --loglevel=error)
  fi
}
if [ ${#missing[@]} -eq 0 ]; then
  install_npm_packages
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  run=()
elif command -v sudo >/dev/null 2>&1; then
  run=(sudo)
else
  echo "install-deps: missing packages (${missing[*]}) and neither root nor sudo" >&2
  exit 1
fi
echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${run[@]}" apt-get update -qq
"${run[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
install_npm_packages
