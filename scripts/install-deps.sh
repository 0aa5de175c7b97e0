#!/usr/bin/env bash
# Installs the Debian packages that Velmora needs, by purpose:
#   scripts/install-deps.sh           building the program and running it (ffmpeg records)
#   scripts/install-deps.sh --web     and the browser version (emscripten, node and npm, and the
#                                     pinned npm packages from package-lock.json)
#   scripts/install-deps.sh --tests   and the tests, the benchmarks and the package's checks
#                                     (this takes --web too: the browser tests build the page)
# Does nothing when all of them are already there; uses sudo when not run as root. The npm
# packages are fetched here, never by a build or a test.
set -euo pipefail

usage() {
  echo "usage: scripts/install-deps.sh [--web] [--tests]" >&2
  exit 2
}
web=0
tests=0
for arg in "$@"; do
  case "$arg" in
    --web) web=1 ;;
    --tests) tests=1 web=1 ;;
    -h | --help) sed -n '2,9s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) usage ;;
  esac
done

# Building and running: the compiler and CMake, SDL2 and libopenmpt (the program's libraries),
# libpng (the tools that make the show's data and the icon), zlib (the frames' PNGs), ffmpeg
# (--record and the r key).
packages=(
  build-essential cmake pkg-config
  libsdl2-dev libopenmpt-dev libpng-dev zlib1g-dev
  ffmpeg
)
if [ "$web" -eq 1 ]; then
  packages+=(emscripten)
  # Debian's npm only where none is there (a node installed from elsewhere brings its own).
  command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)
fi
if [ "$tests" -eq 1 ]; then
  packages+=(
    # the unit and whole-show tests, the asset checks (libxmp reads the module too), the
    # benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev libxmp-dev
    # the live runs: a display, a window manager, a sound server, a terminal, sound analysis
    xvfb xauth xdotool openbox tmux sox pulseaudio pulseaudio-utils
    # the sanitized builds and the fuzz targets, the formatter, the manual page's check
    clang libclang-rt-14-dev clang-format groff-base
    # the browser tests
    chromium chromium-driver python3-selenium
    # the Debian package's checks, the zsh completion's
    dpkg-dev lintian appstream desktop-file-utils zsh
  )
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# The browser build's pinned packages (libopenmpt as an AudioWorklet module), from the lock file.
install_npm_packages() {
  [ "$web" -eq 1 ] || return 0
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
"${run[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${run[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  "${missing[@]}" </dev/null >/dev/null
install_npm_packages
