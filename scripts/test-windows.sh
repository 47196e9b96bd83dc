#!/usr/bin/env bash
# Cross-builds for Windows (scripts/build-windows.sh), then runs the window-free test programs
# under Wine in a fresh Wine prefix inside a temporary folder, removed afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-windows.sh "$@"
build_dir="${KW_WINDOWS_BUILD_DIR:-build-windows}"

KW_WINEPREFIX="$(mktemp -d "${TMPDIR:-/tmp}/knobwright-wine.XXXXXX")"
export KW_WINEPREFIX
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver="$(command -v wineserver)"
finish() {
    WINEPREFIX="$KW_WINEPREFIX" "$wineserver" -k 2> /dev/null || true
    rm -rf "$KW_WINEPREFIX"
}
trap finish EXIT

# Making the prefix takes a while; do it once before the tests start side by side.
bash scripts/wine-run.sh wineboot --init > /dev/null 2>&1
WINEPREFIX="$KW_WINEPREFIX" "$wineserver" -w

run_tests() {
    ctest --test-dir "$build_dir" --output-on-failure --parallel "${KW_JOBS:-2}" --timeout 900
}
if [ -n "${DISPLAY:-}" ]; then
    run_tests
else
    # JUCE's message loop on Windows uses a hidden window; Wine needs an X display for it.
    xvfb-run -a -s "-screen 0 1280x800x24" bash -c "$(declare -f run_tests); build_dir='$build_dir'; run_tests"
fi
