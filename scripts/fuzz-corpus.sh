#!/usr/bin/env bash
# Writes the seed corpus of each fuzz target into DIR/<target>/ (default build-asan/fuzz-seeds):
# small well-formed inputs of every kind each reader knows, so the fuzzers start from the
# interesting paths instead of from nothing. Only bash and printf; nothing is downloaded.
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-${KW_BUILD_DIR:-build-asan}/fuzz-seeds}"
rm -rf "$out"
mkdir -p "$out"/{smf,testfile,session,batch}

put() { printf "$2" > "$out/$1"; }

# --- Standard MIDI Files: header, tracks, running status, tempo, SMPTE, SysEx, meta events.
hdr0='MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60'
hdr1='MThd\x00\x00\x00\x06\x00\x01\x00\x02\x00\x60'
smpte='MThd\x00\x00\x00\x06\x00\x00\x00\x01\xe7\x28'
# A knob sweep with running status and an end-of-track event (16 bytes of events).
sweep='MTrk\x00\x00\x00\x10\x00\xb0\x07\x00\x10\x07\x40\x10\x07\x7f\x00\xff\x2f\x00\x00\x00\x00\x00'
sweep='MTrk\x00\x00\x00\x0d\x00\xb0\x07\x00\x10\x07\x40\x10\x07\x7f\x00\xff\x2f\x00'
tempo='MTrk\x00\x00\x00\x14\x00\xff\x51\x03\x07\xa1\x20\x00\x90\x24\x64\x60\x80\x24\x00\x00\xff\x2f\x00'
sysex='MTrk\x00\x00\x00\x11\x00\xf0\x05\x7e\x7f\x09\x01\xf7\x81\x00\xe0\x00\x40\x00\xff\x2f\x00'
put smf/format0-sweep.mid "$hdr0$sweep"
put smf/format1-two-tracks.mid "$hdr1$tempo$sysex"
put smf/smpte.mid "$smpte$sweep"
put smf/cut-short.mid "$hdr0"'MTrk\x00\x00\x00\x40\x00\xb0\x07'
put smf/not-midi.mid 'RIFF\x00\x00\x00\x00RMIDdata'

# --- Test files: a whole test of each kind of control and button, and hostile numbers.
put testfile/test.json '{\r\n  "app": "Knobwright",\r\n  "format": 1,\r\n  "id": "2026-01-02 10-11-12",\r\n  "started": 1767348672000,\r\n  "ended": 1767348732000,\r\n  "controller": "Mixer X",\r\n  "notes": "Fader 3 crackles",\r\n  "reportUrl": "",\r\n  "testCode": "",\r\n  "beforeId": "",\r\n  "demo": false,\r\n  "devices": ["Mixer X MIDI 1"],\r\n  "untested": ["Program change ch 3"],\r\n  "controls": [{"key": "0|1|cc|7", "title": "CC 7", "device": "Mixer X MIDI 1", "label": "Volume", "kindText": "knob", "finding": "Smooth", "channel": 1, "encoder": false, "moved": true, "verdict": "smooth", "hasValue": true, "lastRaw": 127, "lastNorm": 1.0, "visits": [1, 2, 0, 3], "dead": [2], "span": 20000, "startValue": 0.5, "trace": [-3.5, 0.25, -1.0, 0.75], "issues": [{"kind": "spike", "time": -2.0, "value": 0.5}], "spikes": 0, "jumps": 1, "backsteps": 0, "flickers": 0, "holes": 1},\r\n {"key": "0|2|cc|16", "title": "CC 16", "encoder": true, "position": -12, "up": 30, "down": 18, "backward": 1, "ticks": 48, "recentTicks": [1, -1, 1], "verdict": "dirty"}],\r\n  "buttons": [{"key": "0|10|note|36", "title": "Pad 1", "note": true, "channel": 10, "number": 36, "presses": 4, "minVel": 12, "maxVel": 127, "status": "ok"}]\r\n}'
put testfile/huge-numbers.json '{"started": 1e300, "ended": -1e300, "controls": [{"encoder": true, "position": 1e19, "lastNorm": 1e300, "span": -1e400, "trace": [1e300, -1e300]}]}'
put testfile/escapes.json '{"id": "a\\u00e9\\ud83c\\udfb9\\n", "notes": "tab\\there \\"quoted\\" \\\\", "controls": [7, null, "x"], "buttons": {"a": 1}}'
put testfile/array.json '[[], {}, [1, 2.5e-7, -0.0, true, false, null]]'

# --- Live MIDI: source, length, bytes, stamp (double), clock (double), tick byte. Two sweeps
# and a note, with stamps close to the clock, then a stamp that is not a number.
session_msg() { # source length bytes(hex escapes) -> one message at t=1000.0 s / 1000000.0 ms
    printf "$1$2$3"'\x00\x00\x00\x00\x00\x40\x8f\x40''\x00\x00\x00\x00\x80\x84\x2e\x41'"$4"
}
{ for v in 00 10 20 40 60 7f; do session_msg '\x00' '\x03' "\xb0\x07\x$v" '\x01'; done
  session_msg '\x01' '\x03' '\x90\x24\x64' '\x00'
  session_msg '\x01' '\x03' '\x80\x24\x00' '\x00'
  printf '\x02\x03\xb1\x07\x40\xff\xff\xff\xff\xff\xff\xff\x7f\x00\x00\x00\x00\x00\x00\xf0\x7f\x00'
} > "$out/session/sweeps-and-a-note"
{ for v in 01 01 41 41 01; do session_msg '\x00' '\x03' "\xb0\x10\x$v" '\x01'; done; } > "$out/session/encoder"
{ session_msg '\x00' '\x03' '\xb0\x63\x01' '\x01'; session_msg '\x00' '\x03' '\xb0\x62\x02' '\x01'
  session_msg '\x00' '\x03' '\xb0\x06\x40' '\x01'; session_msg '\x00' '\x03' '\xb0\x26\x10' '\x00'
  session_msg '\x00' '\x03' '\xe0\x00\x40' '\x00'; session_msg '\x00' '\x06' '\xf0\x7e\x7f\x09\x01\xf7' '\x00'; } > "$out/session/nrpn-bend-sysex"

# --- Report-site batches.
put batch/sweep.json '{"seq": 0, "devices": ["Mixer X MIDI 1", "Pads"], "events": [[0, 0.0, 176, 7, 0], [0, 12.5, 176, 7, 64], [0, 25.0, 176, 7, 127], [1, 30.0, 153, 36, 100], [1, 90.0, 137, 36, 0]]}'
put batch/encoder.json '{"seq": 3, "devices": ["Knobs"], "events": [[0, 1000.0, 177, 16, 1], [0, 1010.0, 177, 16, 65], [0, 1020.0, 177, 16, 1], [0, 1030.0, 224, 0, 64]]}'
put batch/empty.json '{"seq": 1, "devices": [], "events": []}'
put batch/hostile.json '{"seq": 2147483648, "devices": ["\\u0000"], "events": [[64, -1, 300, -5, 1e400]]}'

echo "Seed corpus written to $out"
