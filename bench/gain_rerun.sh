#!/usr/bin/env bash
# A tagging run over a library of albums beside its re-run with --skip-tagged, and a removal of
# every gain: the re-run finds each album tagged and measures nothing. Same songs, same run.
# Usage: gain_rerun.sh AMPLORA WORK_DIR [ALBUMS] [SONGS_PER_ALBUM]
set -euo pipefail
amplora=$1 work=$2 albums=${3:-20} per_album=${4:-10}
library=$work/rerun-library
rm -rf "$library"
mkdir -p "$library"
for ((a = 0; a < albums; a++)); do
  mkdir -p "$library/album$a"
  for ((s = 0; s < per_album; s++)); do
    ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=$((200 + 37 * s + a)):duration=60" \
      -ac 2 -c:a libmp3lame -b:a 192k "$library/album$a/$s.mp3" &
  done
  wait
done
count=$((albums * per_album))

seconds() { # command...
  local start end
  start=$(date +%s%N)
  "$@" > /dev/null 2>&1
  end=$(date +%s%N)
  awk -v ns="$((end - start))" 'BEGIN {printf "%.3f", ns / 1e9}'
}
first=$(seconds "$amplora" gain -q -a --tag "$library")
rerun=$(seconds "$amplora" gain -q -a -S --tag "$library")
written=$("$amplora" gain -q -a -S --tag --jsonl "$library" | grep -c '"skipped (tagged)"')
removal=$(seconds "$amplora" gain -q --remove "$library")
printf '%d songs of 60 s in %d albums, every CPU\n' "$count" "$albums"
printf '%-36s %8s s\n' "gain -a --tag (first run)" "$first" "gain -a -S --tag (re-run)" "$rerun" \
  "gain --remove" "$removal"
awk -v a="$rerun" -v b="$first" 'BEGIN {printf "re-run / first run: 1/%.0f\n", b / a}'
printf 'songs the re-run skipped as tagged: %d of %d\n' "$written" "$count"
rm -rf "$library"
