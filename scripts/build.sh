#!/usr/bin/env bash
# Configures and builds the tree with warnings as errors. BUILD_DIR (default build) and extra
# CMake arguments in CMAKE_ARGS. main.sh and test.sh both build here with the same flags, so
# running one after the other compiles nothing twice.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}
jobs=${JOBS:-$(nproc)}
# Paths relative to the checkout, so that another clone of the same sources hits the cache.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=true
cmake -S "$root" -B "$build_dir" -G Ninja -DORVANE_WERROR=ON ${CMAKE_ARGS:-}
cmake --build "$build_dir" -j "$jobs"
