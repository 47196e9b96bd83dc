#!/usr/bin/env bash
# Peak memory (VmHWM) of a headless run that plays a MIDI file, beside the headless demo: a
# one-hour file (3.6 million control changes, about 14 MB) and a one-minute file of the same
# stream. Each run is watched for SECONDS seconds (default 30), then stopped by its own PID:
# a file is read as it plays, so what it holds does not grow with the file's length.
#
# Usage: bash bench/play_memory.sh [path/to/Knobwright] [SECONDS]
set -euo pipefail
app="${1:-build/app/Knobwright}"
seconds="${2:-30}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A format 0 file: 8 controls on one channel, one event a millisecond (500 ticks a quarter note at
# 120 beats a minute), values sweeping up and down, two channels in turn (no running status).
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
write(sys.argv[1] + "/one-hour.mid", 3600 * 1000)
write(sys.argv[1] + "/one-minute.mid", 60 * 1000)
EOF

peak_of() {
    local name="$1"; shift
    local data="$work/data-$name" out="$work/out-$name"
    env -u DISPLAY "$app" "$@" "--data=$data" "--export=$out" > /dev/null 2>&1 &
    local pid=$! peak=0 t=0
    while [ "$t" -lt $((seconds * 10)) ] && kill -0 "$pid" 2> /dev/null; do
        local hwm
        hwm=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status" 2> /dev/null || echo 0)
        [ -n "$hwm" ] && [ "$hwm" -gt "$peak" ] && peak=$hwm
        sleep 0.1
        t=$((t + 1))
    done
    kill "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
    printf '%-12s peak %6.1f MB over the first %s s\n' "$name" "$(awk -v k="$peak" 'BEGIN {print k / 1024}')" "$seconds"
}

ls -l "$work"/*.mid | awk '{printf "%-60s %6.1f MB\n", $9, $5 / 1048576}'
# The demo runs for the time watched; a played file's run lasts until the file has played.
peak_of demo --demo "--after=$seconds"
peak_of one-minute "--play=$work/one-minute.mid" --after=0
peak_of one-hour "--play=$work/one-hour.mid" --after=0
