#!/usr/bin/env bash
# Runs every fuzz target for the given number of seconds each (default 60), one after another,
# starting from the seed corpus (scripts/fuzz-corpus.sh) and the corpus earlier runs grew in
# build-asan/fuzz-corpus/. Stops at the first crash, leaving the input that caused it in
# build-asan/fuzz-crashes/. Usage: bash scripts/fuzz.sh [seconds] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(smf testfile session batch)
fi
build_dir="${KW_BUILD_DIR:-build-asan}"
export KW_BUILD_DIR="$build_dir"

bash scripts/sanitize-build.sh "${targets[@]/#/fuzz_}"
bash scripts/fuzz-corpus.sh "$build_dir/fuzz-seeds" > /dev/null
mkdir -p "$build_dir/fuzz-crashes"

for t in "${targets[@]}"; do
    corpus="$build_dir/fuzz-corpus/$t"
    mkdir -p "$corpus"
    echo "== fuzz_$t for ${seconds} s"
    # New inputs go into the first folder; the seeds are only read. One worker, so the machine
    # stays usable; -rss_limit_mb bounds what one input may make.
    log="$build_dir/fuzz-$t.log"
    status=0
    "$build_dir/fuzz/fuzz_$t" "$corpus" "$build_dir/fuzz-seeds/$t" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=65536 -timeout=25 \
        -artifact_prefix="$build_dir/fuzz-crashes/$t-" -print_final_stats=1 > "$log" 2>&1 || status=$?
    grep -E '^(#[0-9]+[[:space:]]+DONE|stat::|==[0-9]+==ERROR|SUMMARY|artifact_prefix|Test unit written|INFO: seed corpus|.*deadly signal)' "$log" || true
    if ls "$build_dir/fuzz-crashes/$t-"* > /dev/null 2>&1; then
        echo "fuzz_$t found a failing input: $(ls "$build_dir/fuzz-crashes/$t-"*)" >&2
        exit 1
    fi
    # A fuzzer that could not start, or stopped for any other reason, fails the run too.
    if [ "$status" -ne 0 ]; then
        echo "fuzz_$t stopped with status $status; its output is in $log" >&2
        tail -20 "$log" >&2
        exit 1
    fi
done
