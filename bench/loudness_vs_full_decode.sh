#!/usr/bin/env bash
# The loudness figure of a 4-minute song of each format with the amplora tool, beside a full
# decode of the same song with the ffmpeg tool and a loudness measurement of the whole song with
# ffmpeg's ebur128 filter, in the same run; each ratio is the peer's time over the tool's.
# Usage: loudness_vs_full_decode.sh AMPLORA SONGS_DIR [RUNS]
set -euo pipefail
amplora=$1 songs=$2 runs=${3:-20}
bash "$(dirname "$0")/make_bench_songs.sh" "$songs" > /dev/null

# Median wall time of one run of the command, in milliseconds.
median_ms() {
  local times=() i start end
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    "$@" > /dev/null 2>&1 || true
    end=$(date +%s%N)
    times+=($(( (end - start) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)] / 1000}'
}

ff() { ffmpeg -nostdin -hide_banner -loglevel error -i "$1" "${@:2}" -f null -; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "1:%.1f", b / a}'; }

printf '%-22s %8s %12s %14s %8s %12s %8s\n' song figure "amplora ms" "full decode ms" ratio \
  "ebur128 ms" ratio
# Most of a run of the tool used to be its start-up (loading FFmpeg's libraries); an empty file
# shows what is left of it.
: > "$songs/empty.mp3"
printf '%-22s %8s %12s\n' "(start-up: empty file)" - "$(median_ms "$amplora" "$songs/empty.mp3")"
for song in stereo44__cbr128.mp3 stereo44__vbr_v4.mp3 aac_128k.aac flac_16.flac wma_v2_128k.wma; do
  path=$songs/$song
  figure=$("$amplora" "$path" 2> /dev/null | cut -f1 || true)
  ours=$(median_ms "$amplora" "$path")
  full=$(median_ms ff "$path")
  ebur128=$(median_ms ff "$path" -af ebur128)
  printf '%-22s %8s %12s %14s %8s %12s %8s\n' "$song" "$figure" "$ours" "$full" "$(ratio "$ours" "$full")" \
    "$ebur128" "$(ratio "$ours" "$ebur128")"
done
