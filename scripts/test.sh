#!/usr/bin/env bash
# Sets up, builds and runs every test: once as a normal build, once with AddressSanitizer
# and UndefinedBehaviorSanitizer, and the tests of our threads once more with ThreadSanitizer.
# Tests that need a screen get their own X server (Xvfb) with Mesa's software renderer; sound
# goes to OpenAL's null backend.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

jobs=$(nproc)
export ALSOFT_DRIVERS=null
export LIBGL_ALWAYS_SOFTWARE=1
# intercept_tls_get_addr=0: GCC 12's sanitizer runtime notes each block of thread-local storage
# that a library loaded at run time (the software renderer's shader compiler) gets, so that the
# leak check can scan it. With this C library it finds no size for such a block and scans
# nothing, except when the block starts 16 bytes into a page: it then reads the 16 bytes before
# the block as an older C library's header (here, the allocator's own), and the leak check at
# exit crashes scanning that made-up range ("Tracer caught signal 11", status 1). The blocks come
# from malloc and stay reachable from the thread's own storage, which the check scans anyway.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The capture tool and the studio keep checkpoints of what they draw in the history cache: the
# tests' go into a scratch folder of this run, neither into the user's nor shared between runs.
XDG_CACHE_HOME=$(mktemp -d -t planetshow-test-cache-XXXXXX)
export XDG_CACHE_HOME
trap 'rm -rf "$XDG_CACHE_HOME"' EXIT

# Every test runs once; any failure fails the command.
run_ctest() {
  ./scripts/with-xvfb.sh ctest --test-dir "$1" --output-on-failure -j "$jobs" "${@:2}"
}

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
run_ctest build

# The Debian package, unpacked into an empty folder and run from there.
(cd build && cpack -G DEB)
./scripts/with-xvfb.sh python3 scripts/check_package.py build/planetshow_*.deb

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DPLANETSHOW_SANITIZE=ON \
  -DPLANETSHOW_BUILD_BENCH=OFF -DPLANETSHOW_BUILD_SHOW=OFF -DPLANETSHOW_TEST_DATA_DIR="$PWD/build/data"
cmake --build build-sanitize -j "$jobs"
# Mesa's software renderer without threads of its own (no raster workers, no shader-cache
# writer): at exit the leak checker stops every thread to scan it, and beside the renderer's
# threads (which live to the end, because every program of this build keeps the driver loaded
# until its leak check: tests/support/keep_loaded.cpp) that scan has crashed now and then. The
# pictures are the same either way.
LP_NUM_THREADS=0 MESA_SHADER_CACHE_DISABLE=true run_ctest build-sanitize -LE no-sanitize

# The tests of our threads (labelled `threads`: the studio's, the history's, the capture tool's)
# once more under ThreadSanitizer, in a build of only the programs they run. tests/tsan.supp
# exempts what Mesa's software driver does from its own module and nothing else. A program that
# finds a race ends with status 66 (after reporting every one), which fails its test; the
# studio's end-to-end harness also fails a scenario whose studio wrote a report and was killed.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLANETSHOW_TSAN=ON \
  -DPLANETSHOW_BUILD_BENCH=OFF -DPLANETSHOW_BUILD_SHOW=OFF -DPLANETSHOW_TEST_DATA_DIR="$PWD/build/data"
cmake --build build-tsan -j "$jobs" --target planetshow_threads_tests
TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp:halt_on_error=0:exitcode=66" \
  run_ctest build-tsan -L '^threads$'

# The sources: clang-tidy's fault-finding checks over the plain build's files, and one house
# style (every C++ file as .clang-format has it).
./scripts/check-tidy.sh build
./scripts/check-format.sh
