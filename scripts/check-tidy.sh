#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over every C++ file the build compiles.
# Needs a configured and built tree (the compile commands and the generated shader header):
# BUILD_DIR, by default build. Prints what it finds and exits 1 when there is anything.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
if [ ! -f "$build/compile_commands.json" ]; then
  echo "check-tidy: no $build/compile_commands.json: configure and build $build first" >&2
  exit 2
fi
runner=""
for candidate in run-clang-tidy-14 run-clang-tidy; do
  if command -v "$candidate" >/dev/null; then
    runner=$candidate
    break
  fi
done
if [ -z "$runner" ]; then
  echo "check-tidy: run-clang-tidy is not installed (scripts/setup.sh installs clang-tidy)" >&2
  exit 2
fi
# Only the project's own sources: not what CMake generates into the build tree.
"$runner" -p "$build" -j "$(nproc)" -quiet "$PWD/(host|sync|overlays|tools|show|tests|bench)/"
