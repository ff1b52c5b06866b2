#!/usr/bin/env bash
# How the figure scan of many short songs scales with its workers: `amplora -j N` over 2,000
# short songs (20 encodings of 30 s each, 100 copies of each under their own names), beside
# `amplora -j 1` in the same run, as a ratio of their rates against the ideal N. Each run is the
# best of three, with the songs in the page cache. For N workers on N cores only, e.g.:
#   taskset -c 0-7 scan_scaling.sh AMPLORA LIBRARY_DIR
# Usage: scan_scaling.sh AMPLORA LIBRARY_DIR [N...] (N: default 2 4 7)
set -euo pipefail
amplora=$1 library=$2
shift 2
counts=("$@")
[[ ${#counts[@]} -gt 0 ]] || counts=(2 4 7)

encodings=(
  "mp3_cbr128 mp3 44100 2 -c:a libmp3lame -b:a 128k"
  "mp3_cbr320 mp3 44100 2 -c:a libmp3lame -b:a 320k"
  "mp3_mono_cbr64 mp3 44100 1 -c:a libmp3lame -b:a 64k"
  "mp3_vbr_q2 mp3 44100 2 -c:a libmp3lame -q:a 2"
  "mp3_vbr_q7 mp3 44100 2 -c:a libmp3lame -q:a 7"
  "mp3_48k_cbr160 mp3 48000 2 -c:a libmp3lame -b:a 160k"
  "mp3_32k_cbr96 mp3 32000 2 -c:a libmp3lame -b:a 96k"
  "mp3_mpeg2_22k_cbr64 mp3 22050 2 -c:a libmp3lame -b:a 64k"
  "aac_128k aac 44100 2 -c:a aac -b:a 128k"
  "aac_mono_96k aac 44100 1 -c:a aac -b:a 96k"
  "aac_48k_256k aac 48000 2 -c:a aac -b:a 256k"
  "flac_16 flac 44100 2 -c:a flac -sample_fmt s16"
  "flac_24_48k flac 48000 2 -c:a flac -sample_fmt s32 -bits_per_raw_sample 24"
  "flac_mono_16 flac 44100 1 -c:a flac -sample_fmt s16"
  "wma_v1_128k wma 44100 2 -c:a wmav1 -b:a 128k"
  "wma_v2_192k wma 44100 2 -c:a wmav2 -b:a 192k"
  "wma_v2_64k wma 44100 2 -c:a wmav2 -b:a 64k"
  "mp3_abr128 mp3 44100 2 -c:a libmp3lame -abr 1 -b:a 128k"
  "aac_64k aac 44100 2 -c:a aac -b:a 64k"
  "flac_16_48k flac 48000 2 -c:a flac -sample_fmt s16"
)
copies=100 seconds=30

# The songs: one of each encoding, its own tune and level, then its copies.
mkdir -p "$library/originals"
n=0
for encoding in "${encodings[@]}"; do
  read -r name ext rate channels args <<< "$encoding"
  n=$((n + 1))
  song=$library/originals/$name.$ext
  if [[ ! -f $song ]]; then
    root=$(awk -v n="$n" 'BEGIN {printf "%.2f", 110 * 2 ^ ((n * 7 % 24) / 12)}')
    level=$(awk -v n="$n" 'BEGIN {printf "%.2f", 0.25 + (n * 37 % 60) / 100}')
    voice="${level}*(0.6*sin(2*PI*${root}*t)+0.4*sin(2*PI*${root}*1.5*t))"
    expr=$voice
    [[ $channels -eq 2 ]] && expr="${voice}|0.9*${voice}"
    # shellcheck disable=SC2086 # the encoder's arguments are words
    ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi \
      -i "aevalsrc=${expr}:s=${rate}:d=${seconds}" $args "$library/originals/part.$ext"
    mv "$library/originals/part.$ext" "$song"
  fi
  mkdir -p "$library/songs/$name"
  for ((k = 0; k < copies; k++)); do
    copy=$library/songs/$name/$(printf 'song%03d' "$k").$ext
    [[ -f $copy ]] || cp "$song" "$copy"
  done
done
songs=$library/songs
count=$(find "$songs" -type f | wc -l)
find "$songs" -type f -exec cat {} + > /dev/null

source "$(dirname "$0")/bench_timing.sh"
row() { printf '%-16s %9s %10s  %s\n' "$@"; }

one=$(best_s 3 4 "$amplora" -q -j 1 "$songs")
echo "$count short songs ($seconds s) in $songs; $(nproc) CPUs for this run"
row command seconds files/s "rate against -j 1"
row "amplora -j 1" "$one" "$(awk -v n="$count" -v s="$one" 'BEGIN {printf "%.1f", n / s}')" -
for jobs in "${counts[@]}"; do
  many=$(best_s 3 4 "$amplora" -q -j "$jobs" "$songs")
  row "amplora -j $jobs" "$many" "$(awk -v n="$count" -v s="$many" 'BEGIN {printf "%.1f", n / s}')" \
    "$(awk -v a="$one" -v b="$many" -v n="$jobs" \
      'BEGIN {printf "%.2f x: %.2f of %d x (target 0.85)", a / b, a / b / n, n}')"
done
