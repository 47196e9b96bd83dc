#!/usr/bin/env bash
# The extra CI stage: the house format on the lines the change touched (scripts/check-format.sh),
# then the window-free test suites (analysis, records, output, link, report site)
# built with AddressSanitizer and UndefinedBehaviorSanitizer (clang), then each fuzz target for a
# short time (default 45 s) in the same build. The window's tests stay in the normal suite: see
# scripts/sanitize-build.sh. Usage: bash scripts/ci-extra.sh [seconds per fuzz target]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-45}"
export KW_BUILD_DIR="${KW_BUILD_DIR:-build-asan}"
start=$(date +%s)

# First, since it takes a second, but a finding fails the stage only at the end, so the
# sanitizer and fuzz results of the same run are not lost to a misplaced brace.
format_status=0
bash scripts/check-format.sh || format_status=$?

bash scripts/sanitize-build.sh
built=$(date +%s)
echo "sanitizer build: $((built - start)) s"

# Every finding fails the run: none of these suites needs a suppression.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
xvfb-run -a -s "-screen 0 1920x1200x24" \
    ctest --test-dir "$KW_BUILD_DIR" --output-on-failure --parallel "$(nproc)" --timeout 900
tested=$(date +%s)
echo "sanitizer tests: $((tested - built)) s"

bash scripts/fuzz.sh "$seconds"
echo "fuzzing: $(($(date +%s) - tested)) s"
if [ "$format_status" -ne 0 ]; then
    echo "format: changed lines are not in the house format (see the start of this log)" >&2
    exit "$format_status"
fi
