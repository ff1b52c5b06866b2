#!/usr/bin/env bash
# The reason the tool's reports give for every file without a figure, one fixture per cause,
# taken from the library's own analysis (the tool never re-opens a file to guess).
# Usage: reasons_cli_test.sh AMPLORA FIXTURES_DIR
set -uo pipefail
amplora=$(realpath "$1") fixtures=$(realpath "$2")
source "$(dirname "$0")/checks.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A WMA 2 file whose format tag (in its stream properties) says 0x162, WMA 10 Pro.
cp "$fixtures/sine30_stereo_v2.wma" "$work/pro.wma"
tag_at=$(LC_ALL=C grep -obUaP '\x61\x01\x02\x00\x44\xac\x00\x00' "$work/pro.wma" | head -1 | cut -d: -f1)
printf '\x62' | dd of="$work/pro.wma" bs=1 seek="${tag_at:-0}" conv=notrunc status=none
: > "$work/mp3"  # a path of three bytes
cp "$fixtures/sine30_cbr128_stereo.mp3" "$work/song.ogg"

# tool | file | status | reason
while IFS='|' read -r tool file status reason; do
  [[ -z $tool ]] && continue
  tool=$amplora
  record=$(cd "$work" && "$tool" -q --jsonl "$file" 2> /dev/null)
  got=$(python3 -c 'import json, sys; r = json.loads(sys.argv[1]); print(r["status"] + "|" + r.get("error", ""))' "$record")
  check "$file: '$got', not '$status|$reason'" test "$got" = "$status|$reason"
done << EOF_CASES
tool|$fixtures/sine30_cbr128_stereo.mp3|ok|
tool|$fixtures/silence30_cbr128.mp3|no-figure|silent
tool|$fixtures/empty.mp3|no-figure|not an MP3 file (no MP3 frame header found)
tool|$fixtures/truncated_sine30_stereo.aac|no-figure|no frame measured
tool|$fixtures/empty.aac|no-figure|not an AAC file (no ADTS frame header found)
tool|$fixtures/empty.flac|no-figure|not a FLAC file (no FLAC stream marker found)
tool|$fixtures/empty.wma|no-figure|not a WMA file (no ASF header found)
tool|pro.wma|no-figure|unsupported codec
tool|song.ogg|error|not a supported format (MP3, AAC, FLAC, WMA)
tool|mp3|error|not a supported format (MP3, AAC, FLAC, WMA)
EOF_CASES

# The CSV report has the same reason in its last column.
check "the csv report carries the reason" \
  test "$("$amplora" -q --csv "$fixtures/silence30_cbr128.mp3" | tail -1)" = \
  "\"$fixtures/silence30_cbr128.mp3\",\"0\",\"mp3\",\"no-figure\",\"silent\",\"\""
# A file of text named like a song: the figure (a 0 of the library), gain and the header
# commands give one reason.
for ending in mp3 aac flac wma; do
  echo "a list of songs, not a song" > "$work/text.$ending"
  words=$(python3 -c 'import json, sys; print(json.loads(sys.argv[1])["error"])' \
    "$("$amplora" -q --jsonl "$work/text.$ending" 2> /dev/null)")
  gain_words=$(python3 -c 'import json, sys; print(json.loads(sys.argv[1])["error"])' \
    "$("$amplora" gain -q --jsonl "$work/text.$ending" 2> /dev/null)")
  check "text.$ending: '$words' from the figure, '$gain_words' from gain" \
    test "$words" = "$gain_words" -a "${words#not a}" != "$words"
done
check "text.mp3: info gives the same words" bash -c "'$amplora' info '$work/text.mp3' 2>&1 >/dev/null | grep -qxF 'amplora: $work/text.mp3: not an MP3 file (no MP3 frame header found)'"

report_checks
