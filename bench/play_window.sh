#!/usr/bin/env bash
# Time from starting the program with --play= to its window being on screen (viewable on the X
# server), for a small file and for a one-hour file of about 14 MB; a few runs each, under a
# virtual display. The program is stopped by its own PID once the window shows.
#
# Usage: xvfb-run -a bash bench/play_window.sh [path/to/Knobwright] [RUNS]
set -euo pipefail
app="${1:-build/app/Knobwright}"
runs="${2:-3}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The same stream as bench/play_memory.sh: one control change a millisecond over 8 controls on two channels.
python3 - "$work" <<'EOF'
import struct, sys
def write(path, events):
    body = bytearray()
    for i in range(events):
        cc = 20 + i % 8
        step = i // 8
        phase = step % 254
        value = phase if phase < 127 else 253 - phase
        body += bytes((0 if i == 0 else 1, 0xB0 + i % 2, cc, value))
    body += b"\x00\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 500))
        f.write(b"MTrk" + struct.pack(">I", len(body)) + body)
write(sys.argv[1] + "/small.mid", 2000)
write(sys.argv[1] + "/one-hour.mid", 3600 * 1000)
EOF

# The program's top-level window exists and is viewable (the framework names it through
# _NET_WM_NAME, which "xwininfo -name" does not look at, so it is found in the tree).
window_shown() {
    local id
    id=$(xwininfo -root -tree 2> /dev/null | awk '/"Knobwright": \("Knobwright"/ {print $1; exit}')
    [ -n "$id" ] && xwininfo -id "$id" 2> /dev/null | grep -q "IsViewable"
}

time_to_window() {
    local file="$1" run="$2"
    local start end pid
    start=$(date +%s%N)
    "$app" "--play=$file" "--data=$work/data-$run" > /dev/null 2>&1 &
    pid=$!
    until window_shown; do
        sleep 0.005
        if ! kill -0 "$pid" 2> /dev/null; then
            echo "the program ended before its window showed" >&2
            return 1
        fi
    done
    end=$(date +%s%N)
    kill "$pid"
    wait "$pid" 2> /dev/null || true
    echo $(((end - start) / 1000000))
}

for file in small.mid one-hour.mid; do
    size=$(stat -c %s "$work/$file")
    times=()
    for run in $(seq "$runs"); do
        times+=("$(time_to_window "$work/$file" "$file-$run")")
    done
    printf '%-14s %6.1f MB  window after (ms): %s\n' "$file" "$(awk -v b="$size" 'BEGIN {print b / 1048576}')" "${times[*]}"
done
