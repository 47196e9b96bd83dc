#!/usr/bin/env bash
# Configures and builds everything (program, report site, tests, benchmarks) into build/.
# Arguments are passed to CMake's configure step and win over the defaults here.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
build_dir="${KW_BUILD_DIR:-build}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(cd .. && pwd)}"
export CCACHE_NOHASHDIR=1
# A new folder is made for Ninja (as scripts/run.sh makes it); one made before keeps its generator.
generator=()
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    generator=(-G Ninja)
fi
# A folder configured by scripts/run.sh has the tests, benchmarks and site turned off: on again.
cmake -S . -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE="${KW_BUILD_TYPE:-RelWithDebInfo}" \
    -DKW_BUILD_TESTS=ON -DKW_BUILD_SITE=ON -DKW_BUILD_BENCH=ON "$@" > /dev/null
cmake --build "$build_dir" --parallel "$(nproc)"
