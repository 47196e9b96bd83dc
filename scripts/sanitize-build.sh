#!/usr/bin/env bash
# Configures and builds the clang build with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/ (or $KW_BUILD_DIR), with libFuzzer's coverage in every object: the same build runs
# the sanitizer test suite and the fuzz targets, so JUCE is compiled once for both.
# By default only the window-free parts are built (analysis, records, output, link, the report
# site, their tests and the fuzz targets): the framework's GUI bundle takes far longer to compile
# with the sanitizers than everything else together. KW_SANITIZE_APP=ON adds the live test, the
# window and their tests. Arguments are targets to build (all by default).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh sanitize
build_dir="${KW_BUILD_DIR:-build-asan}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(cd .. && pwd)}"
export CCACHE_NOHASHDIR=1
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKW_ASAN=ON -DKW_FUZZ=ON -DKW_BUILD_APP="${KW_SANITIZE_APP:-OFF}" -DKW_BUILD_BENCH=OFF > /dev/null
if [ $# -eq 0 ]; then
    cmake --build "$build_dir" --parallel "$(nproc)"
else
    for target in "$@"; do
        cmake --build "$build_dir" --parallel "$(nproc)" --target "$target"
    done
fi
