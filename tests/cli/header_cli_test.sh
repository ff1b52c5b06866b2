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
json=$("$amplora" sections --json "$song")
check "sections --json names the file and the rate" \
  grep -q "^{\"file\": \"$song\", \"sample_rate\": 44100, \"sections\": \[{\"level\": 0, \"start_frame\": 0," <<< "$json"

wave=$("$amplora" waveform --json "$song" --interval 100)
values=$(sed 's/.*"values": \[\(.*\)\]}/\1/' <<< "$wave" | tr -d ' ')
check "waveform spans 0..100: $values" bash -c "tr ',' '\n' <<< '$values' | sort -n | sed -n '1p;\$p' | tr '\n' ' ' | grep -qx '0 100 '"
check "a waveform interval below 1 is a usage error" bash -c "! '$amplora' waveform '$song' --interval 0 2>/dev/null"

info=$("$amplora" info "$fixtures/song90_cbr128_id3.mp3")
check "info skips the ID3v2 tag" grep -qE '^audio starts at: byte [1-9][0-9]*$' <<< "$info"
check "info gives rate, frame length and length" \
  grep -qzE 'sample rate: +44100 Hz.*first frame: +41[78] bytes.*song length: +(89|90) s' <<< "$info"

region=$("$amplora" region --json "$song" --quarter 2 --frames 100)
check "region loudness of the middle is positive: $region" grep -qE '"region_loudness": [1-9][0-9]*\.' <<< "$region"
check "a file without frames gives status 1" bash -c "! '$amplora' info '$fixtures/empty.mp3' > /dev/null"
check "a missing file gives status 1" bash -c "! '$amplora' sections '$fixtures/missing.mp3' > /dev/null"

report_checks
