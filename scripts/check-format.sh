#!/usr/bin/env bash
# The house format (.clang-format) on what a change touched: the lines of C++ files that differ
# between a base commit and HEAD must be as clang-format writes them. Only changed lines are
# looked at, so older code is never reformatted wholesale; a finding prints the change to make.
# Usage: bash scripts/check-format.sh [BASE]
# BASE is the argument, else $KW_FORMAT_BASE, else the merge base with main (origin/main, then
# main) when HEAD is not on main, else HEAD's parent (on main: the commit or merge just made).
# A clone without that history (a single commit, as a shallow clone has) has nothing to compare
# with: the check says so and passes; fetch more history or give BASE to check it.
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format="$(command -v clang-format-14 || command -v clang-format || true)"
if [ -z "$clang_format" ]; then
    echo "format: clang-format is not installed (bash scripts/setup.sh installs it)" >&2
    exit 1
fi
if ! git rev-parse --verify -q HEAD >/dev/null 2>&1; then
    echo "format: not a git checkout: nothing to compare with, not checked"
    exit 0
fi

base="${1:-${KW_FORMAT_BASE:-}}"
if [ -z "$base" ]; then
    head="$(git rev-parse HEAD)"
    for ref in origin/main main; do
        if git rev-parse --verify -q "$ref^{commit}" >/dev/null; then
            merge_base="$(git merge-base HEAD "$ref" 2>/dev/null || true)"
            if [ -n "$merge_base" ] && [ "$merge_base" != "$head" ]; then
                base="$merge_base"
            fi
            break
        fi
    done
fi
if [ -z "$base" ]; then
    if git rev-parse --verify -q "HEAD~1^{commit}" >/dev/null; then
        base="HEAD~1"
    else
        echo "format: HEAD has no parent in this clone: nothing to compare with, not checked"
        exit 0
    fi
fi

echo "format: lines changed since $(git rev-parse --short "$base") ($base)"
# Debian's git-clang-format 14 exits 0 whatever it finds: the diff it prints is the verdict.
report="$(git clang-format --binary "$clang_format" --extensions h,cpp --diff "$base" HEAD)"
if ! grep -q '^diff --git' <<<"$report"; then
    echo "format: ${report:-clang-format changes none of them}"
    exit 0
fi
echo "$report"
echo "format: the lines above are not in the house format; make the change shown (or run" >&2
echo "        'git clang-format $base' in the work tree) and commit again" >&2
exit 1
