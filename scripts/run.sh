#!/usr/bin/env bash
# Sets up, builds the programs and the default show, and runs the show full screen.
# Escape quits. Pass "novsync" to run planetshow_novsync instead.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"

program=planetshow
if [ "${1:-}" = novsync ]; then
  program=planetshow_novsync
fi
cd build/data
exec "../host/$program"
