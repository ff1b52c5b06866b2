#!/usr/bin/env bash
# Scans a library of 200 songs (bench/make_library_songs.sh) with the amplora tool: one worker,
# N workers, and a rerun on a warm cache; the same library named 10 times over (2,000
# analyses, where the start-up weighs less) with one and N workers; beside it `ffmpeg -af
# ebur128` in a loop over the same files, in the same run. For N workers on N cores only:
#   taskset -c 0-3 library_scan.sh AMPLORA LIBRARY_DIR 4
# Usage: library_scan.sh AMPLORA LIBRARY_DIR [JOBS] (JOBS: default the number of online CPUs)
set -euo pipefail
amplora=$1 library=$2 jobs=${3:-$(nproc)}
bash "$(dirname "$0")/make_library_songs.sh" "$library" > /dev/null
mapfile -t songs < <(find "$library" -type f \( -name '*.mp3' -o -name '*.aac' -o -name '*.flac' -o -name '*.wma' \) | sort)
count=${#songs[@]}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/bench_timing.sh"
rate() { awk -v n="$count" -v s="$1" -v times="${2:-1}" 'BEGIN {printf "%.1f", times * n / s}'; }
row() { printf '%-34s %9s %10s  %s\n' "$@"; }

mkdir "$work/empty"
startup=$(best_s 10 4 "$amplora" -q "$work/empty")
one=$(best_s 3 4 "$amplora" -q -j 1 "$library")
many=$(best_s 3 4 "$amplora" -q -j "$jobs" "$library")
"$amplora" -q -j "$jobs" --cache "$work/cache.jsonl" "$library" > /dev/null || true
warm=$(best_s 10 4 "$amplora" -q -j "$jobs" --cache "$work/cache.jsonl" "$library")
# The same, the library named 20 times over: what a cached file costs once the tool has started.
twenty=(); for ((i = 0; i < 20; i++)); do twenty+=("$library"); done
warm20=$(best_s 5 4 "$amplora" -q -j "$jobs" --cache "$work/cache.jsonl" "${twenty[@]}")
ten=(); for ((i = 0; i < 10; i++)); do ten+=("$library"); done
one10=$(best_s 2 4 "$amplora" -q -j 1 "${ten[@]}")
many10=$(best_s 2 4 "$amplora" -q -j "$jobs" "${ten[@]}")
ebur_start=$(date +%s%N)
for song in "${songs[@]}"; do
  ffmpeg -nostdin -hide_banner -loglevel error -i "$song" -af ebur128 -f null - 2> /dev/null || true
done
ebur=$(awk -v ns="$(($(date +%s%N) - ebur_start))" 'BEGIN {printf "%.4f", ns / 1e9}')

echo "library: $count songs in $library; $(nproc) CPUs for this run"
row command seconds files/s comparison
row "amplora start-up (an empty folder)" "$startup" - -
row "amplora -j 1" "$one" "$(rate "$one")" -
row "amplora -j $jobs" "$many" "$(rate "$many")" \
  "$(awk -v a="$one" -v b="$many" -v n="$jobs" 'BEGIN {printf "%.2f x the -j 1 rate: %.2f of %d x (target 0.8)", a / b, a / b / n, n}')"
row "amplora -j 1, 10 x library" "$one10" "$(rate "$one10" 10)" -
row "amplora -j $jobs, 10 x library" "$many10" "$(rate "$many10" 10)" \
  "$(awk -v a="$one10" -v b="$many10" -v n="$jobs" 'BEGIN {printf "%.2f x the -j 1 rate: %.2f of %d x (target 0.8)", a / b, a / b / n, n}')"
row "amplora --cache, warm" "$warm" "$(rate "$warm")" \
  "$(awk -v n="$count" -v s="$warm" -v u="$startup" 'BEGIN {d = s - u; if (d > 0) printf "%.0f files/s past the start-up", n / d; else printf "all start-up"}')"
row "amplora --cache, warm, 20 x library" "$warm20" \
  "$(awk -v n="$count" -v s="$warm20" 'BEGIN {printf "%.1f", 20 * n / s}')" \
  "$(awk -v n="$count" -v a="$warm" -v b="$warm20" 'BEGIN {if (b > a) printf "%.0f files/s for the 19 x %d past the first", 19 * n / (b - a), n}')"
row "ffmpeg -af ebur128, one per file" "$ebur" "$(rate "$ebur")" \
  "$(awk -v a="$ebur" -v b="$one" 'BEGIN {printf "amplora -j 1 is %.0f x faster", a / b}')"
