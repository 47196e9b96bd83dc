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
started=$SECONDS
bash scripts/wine-run.sh wineboot --init > /dev/null 2>&1
WINEPREFIX="$KW_WINEPREFIX" "$wineserver" -w
echo "test-windows: the Wine prefix took $((SECONDS - started)) s"
started=$SECONDS

# Wine's own processes end before the display does, so none of them is left talking to a closed one.
run_tests() {
    local status=0
    ctest --test-dir "$build_dir" --output-on-failure --parallel "${KW_JOBS:-2}" --timeout 900 || status=$?
    WINEPREFIX="$KW_WINEPREFIX" "$wineserver" -k 2> /dev/null || true
    return $status
}
status=0
if [ -n "${DISPLAY:-}" ]; then
    run_tests || status=$?
else
    # JUCE's message loop on Windows uses a hidden window, and Knobwright.exe opens its window;
    # Wine needs an X display for both.
    xvfb-run -a -s "-screen 0 1280x800x24" \
        bash -c "$(declare -f run_tests); build_dir='$build_dir'; wineserver='$wineserver'; run_tests" || status=$?
fi
echo "test-windows: the tests under Wine took $((SECONDS - started)) s"
exit $status
