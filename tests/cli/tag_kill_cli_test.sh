#!/usr/bin/env bash
# `amplora gain --tag` whose worker is killed (SIGKILL) at each step of writing a song's
# temporary copy, or stalls there past --timeout: the run removes the copy, the song is as it
# was (or tagged, once the copy was renamed over it), and the report says what happened.
# Usage: tag_kill_cli_test.sh AMPLORA KILL_AT_STEP_LIBRARY
set -uo pipefail
amplora=$1
shim=$2
source "$(dirname "$0")/checks.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
field() { # jsonl line, field
  python3 -c 'import json,sys; v=json.loads(sys.argv[1]).get(sys.argv[2]); print("" if v is None else v)' "$1" "$2"
}
left_copies() { find "$1" -name '*.amplora-tag-*' | wc -l; }
# The shim comes before a sanitized build's runtime, which is told not to mind.
asan_options="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"

ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "sine=frequency=1000:duration=1" \
  -c:a flac "$work/song.flac"
original=$(sha256sum < "$work/song.flac")

# STEP [STALL] [amplora options...]: tags a fresh copy of the song with the worker stopped at STEP.
tag_at() {
  local step=$1 stall=$2; shift 2
  folder=$work/$step-$stall
  mkdir -p "$folder"
  cp "$work/song.flac" "$folder/song.flac"
  line=$(env LD_PRELOAD="$shim" ASAN_OPTIONS="$asan_options" AMPLORA_TEST_KILL_AT="$step" \
    AMPLORA_TEST_STALL="$stall" "$amplora" gain --jsonl --tag "$@" "$folder/song.flac" 2> "$folder.err")
  status=$?
}

# Killed before the copy replaced the song: both tries (the second in a fresh worker) fail.
for step in create write fsync rename; do
  tag_at "$step" 0
  check "killed at $step: exit 1 ($status)" [ "$status" -eq 1 ]
  check "killed at $step: the song failed as killed: $line" \
    grep -q '"status":"error".*the worker was killed' <<< "$line"
  check "killed at $step: the summary counts it failed" grep -q '1 failed' "$folder.err"
  check "killed at $step: no copy is left" [ "$(left_copies "$folder")" -eq 0 ]
  check "killed at $step: the song is as it was" [ "$(sha256sum < "$folder/song.flac")" = "$original" ]
done

# Killed once the copy was renamed over the song: the song is tagged, and the try again in a
# fresh worker finds its tags already hold the values.
tag_at renamed 0
check "killed after the rename: exit 0 ($status)" [ "$status" -eq 0 ]
check "killed after the rename: the try again finds the tags: $line" \
  [ "$(field "$line" tags)" = unchanged ]
check "killed after the rename: no copy is left" [ "$(left_copies "$folder")" -eq 0 ]
check "killed after the rename: the song is tagged" \
  grep -q REPLAYGAIN_TRACK_GAIN <<< "$(ffprobe -v error -show_entries format_tags "$folder/song.flac")"

# Stalled at the sync past the time limit: killed by the scan, not tried again.
tag_at fsync 1 --timeout 1
check "stalled at fsync: exit 1 ($status)" [ "$status" -eq 1 ]
check "stalled at fsync: the song timed out: $line" grep -q '"status":"error".*timed out' <<< "$line"
check "stalled at fsync: no copy is left" [ "$(left_copies "$folder")" -eq 0 ]
check "stalled at fsync: the song is as it was" [ "$(sha256sum < "$folder/song.flac")" = "$original" ]

# Without a step to stop at, the shim changes nothing: the song is tagged.
tag_at none 0
check "not stopped: exit 0 ($status)" [ "$status" -eq 0 ]
check "not stopped: the song is written: $line" [ "$(field "$line" tags)" = written ]
check "not stopped: no copy is left" [ "$(left_copies "$folder")" -eq 0 ]

report_checks
