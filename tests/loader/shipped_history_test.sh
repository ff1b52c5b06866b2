#!/usr/bin/env bash
# The shipped library and the tool hand their codec library what comes before each sampled
# MP3, AAC and WMA frame (codec/decoder_history.h): each, copied into a folder of its own with a
# spy codec library beside it, analyses one song of each format, and the spy must have seen
# the history calls with bytes in them, while every figure stays positive.
# Usage: shipped_history_test.sh LIBAMPLORALIB CODEC_LIBRARY SPY_LIBRARY JNI_CALLER AMPLORA FIXTURES
set -uo pipefail
shipped=$1 codec=$2 spy=$3 jni_caller=$4 amplora=$5 fixtures=$6
source "$(dirname "$0")/../cli/checks.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
songs=("$fixtures/sine30_cbr128_stereo.mp3" "$fixtures/sine30_stereo.aac" "$fixtures/sine30_stereo_v2.wma")

# history_seen LOG NAME: the spy saw NAME with a positive size.
history_seen() { awk -v name="$2" '$1 == name && $2 > 0 { seen = 1 } END { exit !seen }' "$1"; }
# figures_positive OUTPUT: every "figure<TAB>path" line has a figure above 0.
figures_positive() { [[ $(grep -c . <<< "$1") -eq ${#songs[@]} ]] && ! grep -q '^0	' <<< "$1"; }

for binary in library tool; do
  mkdir "$work/$binary"
  cp "$spy" "$work/$binary/libamplora_codec_ffmpeg.so"
  log=$work/$binary.log
  if [[ $binary == library ]]; then
    cp "$shipped" "$work/library/"
    run=("$jni_caller" "$work/library/$(basename "$shipped")")
  else
    cp "$amplora" "$work/tool/amplora"
    run=("$work/tool/amplora" -j 1)
  fi
  out=$(AMPLORA_REAL_CODEC_LIBRARY=$codec AMPLORA_HISTORY_LOG=$log "${run[@]}" "${songs[@]}" 2> "$work/$binary.err")
  check "$binary: a figure for every song: $out $(cat "$work/$binary.err")" figures_positive "$out"
  for call in smp123d_set_history saacd_set_history swmad_set_history; do
    check "$binary hands history through $call" history_seen "$log" "$call"
  done
done
report_checks
