#!/usr/bin/env bash
# Builds everything and runs every test. Tests that open windows need a display: the whole run
# goes under a virtual X server. Installs what the tests need (scripts/setup.sh test, via build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
build_dir="${KW_BUILD_DIR:-build}"
xvfb-run -a -s "-screen 0 1920x1200x24" \
    ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)" --timeout 600
