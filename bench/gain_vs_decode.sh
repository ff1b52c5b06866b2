#!/usr/bin/env bash
# The full gain measurement beside a plain decode of the same song, in one run: `amplora gain -j 1`
# (and another build's, when given) against `ffmpeg -threads 1 -i SONG -f null -` and loudgain, on
# the 4-minute bench songs in MP3, AAC, FLAC, Vorbis, Opus and WAV, and on a clipped loud master
# (its true-peak search cannot rule out most of its blocks). Each time is the median processor
# time (user and system) of RUNS runs on one core, each process's whole cost included; the ratios
# are full/decode (target <= 1.4) and full/loudgain (on the clipped master, target <= 0.6).
# Usage: gain_vs_decode.sh AMPLORA SONGS_DIR [BASELINE_AMPLORA] [RUNS]
set -euo pipefail
amplora=$1 songs=$2 baseline=${3:-} runs=${4:-5}
bash "$(dirname "$0")/make_bench_songs.sh" "$songs" > /dev/null
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The clipped master: the FLAC bench song 12 dB louder, cut off at full scale.
clipped=$songs/clipped_master.flac
if [[ ! -f $clipped ]]; then
  ffmpeg -nostdin -hide_banner -loglevel error -y -i "$songs/flac_16.flac" \
    -af volume=12dB -c:a flac -sample_fmt s16 "$scratch/clipped.flac"
  mv "$scratch/clipped.flac" "$clipped"
fi

one_core=(taskset -c "$(($(nproc) - 1))")
median_ms() { # command...: the median processor time of one run, in ms
  local times=() i
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f '%U %S' -o "$scratch/time" "${one_core[@]}" "$@" > /dev/null 2>&1 || true
    times+=("$(awk '{printf "%d", ($1 + $2) * 1000000}' "$scratch/time")")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)] / 1000}'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (a == "-" || b == "-") print "-"; else printf "%.2f", a / b}'; }

echo "median processor ms of $runs runs, each on one core"
printf '%-28s %9s %9s %9s %9s | %9s %9s %9s\n' song "full ms" "base ms" "decode ms" "loudg ms" \
  full/dec base/dec full/ldg
for name in stereo44__cbr128.mp3 aac_128k.aac flac_16.flac gain_stereo44__vorbis.ogg \
  gain_stereo44__opus.opus gain_stereo44__pcm.wav clipped_master.flac; do
  song=$songs/$name
  cp "$song" "$scratch/$name"
  full=$(median_ms "$amplora" gain -j 1 --jsonl "$song")
  base=-
  [[ -n $baseline ]] && base=$(median_ms "$baseline" gain -j 1 --jsonl "$song")
  decode=$(median_ms ffmpeg -nostdin -hide_banner -nostats -threads 1 -i "$song" -f null -)
  loud=-
  command -v loudgain > /dev/null && loud=$(median_ms loudgain -q -s s -O "$scratch/$name")
  printf '%-28s %9s %9s %9s %9s | %9s %9s %9s\n' "$name" "$full" "$base" "$decode" "$loud" \
    "$(ratio "$full" "$decode")" "$(ratio "$base" "$decode")" "$(ratio "$full" "$loud")"
done
