#!/usr/bin/env bash
# Two albums of twelve 60 s songs measured with -a by one worker and by eight: with fewer albums
# than workers, each worker measures its album's songs at once, so eight CPUs are busy, not two.
# For eight workers on eight CPUs:  taskset -c 0-7 gain_album_cores.sh AMPLORA WORK_DIR
# Usage: gain_album_cores.sh AMPLORA WORK_DIR [JOBS]
set -euo pipefail
amplora=$1 work=$2 jobs=${3:-8}
library=$work/album-cores
rm -rf "$library"
for album in 1 2; do
  mkdir -p "$library/album$album"
  for ((s = 0; s < 12; s++)); do
    ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=$((200 + 41 * s + album)):duration=60" \
      -ac 2 -c:a libmp3lame -b:a 192k "$library/album$album/$s.mp3" &
  done
  wait
done
seconds() { # command...
  local start end
  start=$(date +%s%N)
  "$@" > /dev/null 2>&1
  end=$(date +%s%N)
  awk -v ns="$((end - start))" 'BEGIN {printf "%.3f", ns / 1e9}'
}
one=$(seconds "$amplora" gain -q -a -j 1 "$library")
many=$(seconds "$amplora" gain -q -a -j "$jobs" "$library")
cmp <("$amplora" gain -q -a -j 1 --jsonl "$library") <("$amplora" gain -q -a -j "$jobs" --jsonl "$library") &&
  same=identical || same=DIFFERENT
printf '2 albums of 12 songs of 60 s, gain -a\n'
printf '%-12s %8s s\n' "-j 1" "$one" "-j $jobs" "$many"
awk -v a="$one" -v b="$many" -v j="$jobs" 'BEGIN {printf "-j %d rate / -j 1 rate: %.2f\n", j, a / b}'
printf 'records of -j 1 and -j %d: %s\n' "$jobs" "$same"
rm -rf "$library"
