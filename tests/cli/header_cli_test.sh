#!/usr/bin/env bash
# The tool's header-analysis commands on real encoder output.
# Usage: header_cli_test.sh AMPLORA FIXTURES_DIR
set -uo pipefail
amplora=$1 fixtures=$2
source "$(dirname "$0")/checks.sh"
song=$fixtures/song90_cbr128.mp3  # quiet 0-15 s, body 15-45 s, highlight 45-70 s, quiet after

sections=$("$amplora" sections "$song")
# The highlight section lies inside the loud passage, whatever the chunk boundaries.
highlight=$(echo "$sections" | awk '$6 == "highlight" {print $1, $2}')
check "one highlight section: '$highlight'" test "$(echo "$highlight" | wc -w)" -eq 2
read -r from to <<< "$highlight"
check "highlight within 40..72 s: $from..$to" test "${from:-0}" -ge 40 -a "${to:-0}" -le 72 -a "${to:-0}" -gt "${from:-0}"
check "the map ends with a quiet section at the last frame" \
  test "$(echo "$sections" | tail -1 | awk '{print $6}')" = quiet
json=$("$amplora" --json sections "$song")
check "sections --json names the file and the rate" \
  grep -q "^{\"file\": \"$song\", \"sample_rate\": 44100, \"sections\": \[{\"level\": 0, \"start_frame\": 0," <<< "$json"

# The song's envelope is known: amplitude 0.05 until 15 s, 0.3 until 45 s, 0.9 until 70 s, 0.05
# after. Every bar of the outline that lies wholly inside one passage must show that passage's
# height: the loud passage at the top, the body near the middle, the quiet ones near the floor.
wave=$("$amplora" --json waveform "$song" --interval 100)
bars_follow_the_envelope() {
  python3 - "$1" << 'PY'
import json, sys
w = json.loads(sys.argv[1])
seconds = lambda frame: frame * 1152 / 44100
passages = [(0, 15, 0, 15), (15, 45, 40, 70), (45, 70, 85, 100), (70, 90, 0, 15)]
checked = 0
for i, value in enumerate(w["values"]):
    start = seconds(w["first_frame"] + i * w["interval"])
    end = seconds(w["first_frame"] + (i + 1) * w["interval"])
    for begin, finish, low, high in passages:
        if begin <= start and end <= finish:
            checked += 1
            if not low <= value <= high:
                sys.exit(f"bar {i} ({start:.1f}..{end:.1f} s) is {value}, not {low}..{high}")
sys.exit(0 if checked >= 20 else f"only {checked} bars lie inside a passage")
PY
}
check "the waveform follows the song's envelope: $wave" bars_follow_the_envelope "$wave"
check "a waveform interval below 1 is a usage error" bash -c "! '$amplora' waveform '$song' --interval 0 2>/dev/null"

info=$("$amplora" info "$fixtures/song90_cbr128_id3.mp3")
check "info skips the ID3v2 tag" grep -qE '^audio starts at: byte [1-9][0-9]*$' <<< "$info"
check "info gives rate, frame length and length" \
  grep -qzE 'sample rate: +44100 Hz.*first frame: +41[78] bytes.*song length: +(89|90) s' <<< "$info"

# The mean frame gain of 50 frames (1.3 s) from each quarter point: 0 s (quiet), 22.5 s (body)
# and 45 s (loud). The global gain rises with the signal's level, about one step in 1.5 dB, and
# the passages lie 15.6 and 9.5 dB apart; the encoder spends its steps unevenly, so each rise
# must be at least 4 steps and at most 16.
region_of() { "$amplora" --json region "$song" --quarter "$1" --frames 50 | sed -n 's/.*"region_loudness": \([0-9.]*\).*/\1/p'; }
quiet=$(region_of 0) body=$(region_of 1) loud=$(region_of 2)
rises_by() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(b - a >= 4 && b - a <= 16) }'; }
check "region loudness rises from the quiet intro to the body: $quiet -> $body" rises_by "$quiet" "$body"
check "region loudness rises from the body to the highlight: $body -> $loud" rises_by "$body" "$loud"
check "a file without frames gives status 1" bash -c "! '$amplora' info '$fixtures/empty.mp3' > /dev/null"
check "a missing file gives status 1" bash -c "! '$amplora' sections '$fixtures/missing.mp3' > /dev/null"

report_checks
