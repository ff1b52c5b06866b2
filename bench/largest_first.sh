#!/usr/bin/env bash
# Workers that finish together: `amplora gain -j N` over a list of songs whose largest come last
# (one in ten of a folder of short songs, then the 4-minute bench songs, smallest first), beside
# the same list in the reverse order, and beside another build given the same lists (BASELINE:
# one that hands tasks out in the list's order), in one run. Each time is the best of three wall
# times.
# Usage: largest_first.sh AMPLORA SONGS_DIR SHORT_SONGS_DIR [JOBS] [BASELINE_AMPLORA]
set -euo pipefail
amplora=$1 songs=$2 short=$3 jobs=${4:-7} baseline=${5:-}
bash "$(dirname "$0")/make_bench_songs.sh" "$songs" > /dev/null
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
find "$short" -type f \( -name '*.mp3' -o -name '*.flac' -o -name '*.aac' \) | sort | awk 'NR % 10 == 0' \
  > "$scratch/short"
find "$songs" -maxdepth 1 -type f \( -name '*.mp3' -o -name '*.flac' -o -name '*.wav' -o -name '*.ogg' \
  -o -name '*.opus' -o -name '*.m4a' \) ! -name 'master_*' -printf '%s %p\n' | sort -n |
  cut -d' ' -f2- > "$scratch/long"
cat "$scratch/short" "$scratch/long" > "$scratch/largest_last"
tac "$scratch/largest_last" > "$scratch/largest_first"

source "$(dirname "$0")/bench_timing.sh"
echo "$(wc -l < "$scratch/largest_last") songs, -j $jobs, best wall seconds of 3"
printf '%-12s %16s %16s %8s\n' build "largest last" "largest first" ratio
for build in "$amplora" $baseline; do
  last=$(best_s 3 3 "$build" gain -q -j "$jobs" --jsonl --files-from "$scratch/largest_last")
  first=$(best_s 3 3 "$build" gain -q -j "$jobs" --jsonl --files-from "$scratch/largest_first")
  printf '%-12s %16s %16s %8s\n' "$([[ $build == "$amplora" ]] && echo this || echo baseline)" \
    "$last" "$first" "$(awk -v a="$last" -v b="$first" 'BEGIN {printf "%.2f", a / b}')"
done
