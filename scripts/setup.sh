#!/usr/bin/env bash
# Installs the Debian packages the project needs. Idempotent and quiet: it only
# calls apt-get when a package is missing.
#   scripts/setup.sh          everything: the SDK, its tests, peers, benchmarks,
#                             the sanitizer and fuzz builds, and the game
#   scripts/setup.sh --game   only what building and playing the game needs
#                             (scripts/run-game.sh)
set -euo pipefail

# What a Release build of the SDK and the game needs, and the game's run:
# the demo data is made with python3, and xvfb stands in for a display.
game_packages=(
  cmake ninja-build g++ ccache pkg-config
  libfast-float-dev libgcrypt20-dev libtiff-dev zlib1g-dev libxml2-dev
  libbullet-dev libsdl2-mixer-dev
  freeglut3-dev libglew-dev libglu1-mesa-dev libgl1-mesa-dri xvfb xauth python3
)
# The tests, their peers, the benchmarks, and the clang sanitizer and fuzz builds.
development_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev libtinyobjloader-dev
  python3-ezdxf dime lib3ds-dev python3-mapbox-earcut
  python3-collada opencollada-tools
  clang libclang-rt-14-dev lld
)

packages=("${game_packages[@]}")
case "${1:-}" in
  --game) ;;
  "") packages+=("${development_packages[@]}") ;;
  *) echo "usage: scripts/setup.sh [--game]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
