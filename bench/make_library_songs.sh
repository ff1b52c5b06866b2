#!/usr/bin/env bash
# Makes a music library of 200 songs for the library scan bench: 20 encodings (MP3 in CBR, VBR
# and ABR at several rates and sample rates, MPEG-2 MP3, AAC, FLAC, WMA v1 and v2) times 10
# lengths (20 s to 5 min), each song its own tune and loudness, in folders by encoding.
# Usage: make_library_songs.sh OUTDIR [PARALLEL]. Songs already there are kept.
set -euo pipefail
out=${1:?usage: make_library_songs.sh OUTDIR [PARALLEL]}
parallel=${2:-4}
mkdir -p "$out"

encodings=(
  "mp3_cbr128 mp3 44100 2 -c:a libmp3lame -b:a 128k"
  "mp3_cbr192 mp3 44100 2 -c:a libmp3lame -b:a 192k"
  "mp3_cbr320 mp3 44100 2 -c:a libmp3lame -b:a 320k"
  "mp3_mono_cbr64 mp3 44100 1 -c:a libmp3lame -b:a 64k"
  "mp3_vbr_q2 mp3 44100 2 -c:a libmp3lame -q:a 2"
  "mp3_vbr_q5 mp3 44100 2 -c:a libmp3lame -q:a 5"
  "mp3_vbr_q7 mp3 44100 2 -c:a libmp3lame -q:a 7"
  "mp3_abr128 mp3 44100 2 -c:a libmp3lame -abr 1 -b:a 128k"
  "mp3_48k_cbr160 mp3 48000 2 -c:a libmp3lame -b:a 160k"
  "mp3_32k_cbr96 mp3 32000 2 -c:a libmp3lame -b:a 96k"
  "mp3_mpeg2_22k_cbr64 mp3 22050 2 -c:a libmp3lame -b:a 64k"
  "mp3_mpeg2_24k_mono_cbr48 mp3 24000 1 -c:a libmp3lame -b:a 48k"
  "aac_128k aac 44100 2 -c:a aac -b:a 128k"
  "aac_mono_96k aac 44100 1 -c:a aac -b:a 96k"
  "aac_48k_256k aac 48000 2 -c:a aac -b:a 256k"
  "flac_16 flac 44100 2 -c:a flac -sample_fmt s16"
  "flac_24_48k flac 48000 2 -c:a flac -sample_fmt s32 -bits_per_raw_sample 24"
  "flac_mono_16 flac 44100 1 -c:a flac -sample_fmt s16"
  "wma_v1_128k wma 44100 2 -c:a wmav1 -b:a 128k"
  "wma_v2_192k wma 44100 2 -c:a wmav2 -b:a 192k"
)
lengths=(20 45 75 100 130 160 190 220 260 300)

# One song: a tune of its own (root note and tempo from its number) with a quiet intro, a
# body, a loud chorus and a fade, at a level of its own.
make_song() { # path rate channels seconds number encoder-args...
  local path=$1 rate=$2 channels=$3 seconds=$4 n=$5; shift 5
  [[ -f $path ]] && return
  local root pulse level voice expr
  root=$(awk -v n="$n" 'BEGIN {printf "%.2f", 110 * 2 ^ ((n * 7 % 24) / 12)}')
  pulse=$(awk -v n="$n" 'BEGIN {printf "%.3f", 60 / (84 + n % 60)}')
  level=$(awk -v n="$n" 'BEGIN {printf "%.2f", 0.25 + (n * 37 % 60) / 100}')
  # Commas inside the expression are escaped for the filter graph.
  voice="${level}*(0.2+0.3*gt(t\\,0.15*${seconds})+0.5*gt(t\\,0.55*${seconds})*lt(t\\,0.8*${seconds}))"
  voice+="*(0.5*sin(2*PI*${root}*t)+0.3*sin(2*PI*${root}*1.5*t)+0.2*exp(-9*mod(t\\,${pulse}))*(2*random(0)-1))"
  expr=$voice
  [[ $channels -eq 2 ]] && expr="${voice}|0.9*${voice}"
  # Written under another name first (the same extension tells ffmpeg the format), so that an
  # interrupted run leaves no half song behind a real name.
  local part="${path%.*}.part.${path##*.}"
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "aevalsrc=${expr}:s=${rate}:d=${seconds}" \
    "$@" "$part" && mv "$part" "$path"
}
export -f make_song

n=0
for encoding in "${encodings[@]}"; do
  read -r name ext rate channels args <<< "$encoding"
  mkdir -p "$out/$name"
  for seconds in "${lengths[@]}"; do
    n=$((n + 1))
    printf '%s\0' "$out/$name/song$(printf %03d $n)_${seconds}s.$ext" "$rate" "$channels" "$seconds" "$n" "$args"
  done
done | xargs -0 -n 6 -P "$parallel" bash -c 'make_song "$1" "$2" "$3" "$4" "$5" $6' _
find "$out" -type f \( -name '*.mp3' -o -name '*.aac' -o -name '*.flac' -o -name '*.wma' \) | wc -l
