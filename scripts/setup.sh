#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the show needs.
# Does nothing when all of them are present.
set -euo pipefail

packages=(
  # build
  build-essential cmake pkg-config git
  libsfml-dev libopenal-dev libopenal1 libmpg123-dev libtinyobjloader-dev libsdl2-dev libx11-dev libfontconfig-dev
  libgl1-mesa-dev libgl1-mesa-dri libegl-dev libegl-mesa0 mesa-utils
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-dev clang-format clang-tidy
  libcli11-dev nlohmann-json3-dev libxxhash-dev libzstd-dev libfreetype-dev
  # default show generation
  lame libcairo2-dev fonts-dejavu-core fonts-jetbrains-mono
  # manual pages, the Debian package and its checks
  pandoc gzip dpkg-dev fakeroot lintian man-db
  # tests, capture and looking at the results
  xvfb xauth xdotool x11-utils imagemagick xfonts-base glslang-tools ffmpeg mpg123 sox python3
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
