#!/usr/bin/env bash
# Builds Knobwright and starts it. Arguments are passed to the program (for example --demo).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
exec build/app/Knobwright "$@"
