#!/usr/bin/env bash
# Builds the program alone and starts it. Arguments are passed to the program (for example --demo).
# Installs only what building and running it needs (scripts/setup.sh run). A build folder that is
# already configured is only built: CMake configures again by itself when a CMakeLists changed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh run
build_dir="${KW_BUILD_DIR:-build}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(cd .. && pwd)}"
export CCACHE_NOHASHDIR=1
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    # The tests, benchmarks and report site need packages of their own: scripts/test.sh (or
    # scripts/build.sh) turns them on in the same folder. Ninja tells that nothing changed in a
    # tenth of a second, where make takes seconds.
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${KW_BUILD_TYPE:-RelWithDebInfo}" \
        -DKW_BUILD_TESTS=OFF -DKW_BUILD_SITE=OFF -DKW_BUILD_BENCH=OFF > /dev/null
fi
cmake --build "$build_dir" --parallel "$(nproc)" --target Knobwright
exec "$build_dir/app/Knobwright" "$@"
