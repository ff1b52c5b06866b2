#!/usr/bin/env bash
# A tagging run over a library of albums beside its re-runs, with --skip-tagged and with the
# cache the first run kept, and a removal of every gain: each re-run finds every album tagged
# and measures nothing, and neither writes a byte. Same songs, same run.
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
cache=$work/rerun-cache.jsonl
rm -f "$cache"
fingerprint() { find "$library" -type f -printf '%i %s %T@ %p\n' | sort; }
first=$(seconds "$amplora" gain -q -a --tag --cache "$cache" "$library")
tagged=$(fingerprint)
rerun=$(seconds "$amplora" gain -q -a -S --tag "$library")
skipped=$("$amplora" gain -q -a -S --tag --jsonl "$library" | grep -c '"skipped (tagged)"')
cached=$(seconds "$amplora" gain -q -a --tag --cache "$cache" "$library")
unchanged=$("$amplora" gain -q -a --tag --cache "$cache" --jsonl "$library" |
  grep -c '"tags":"unchanged"')
[[ $(fingerprint) == "$tagged" ]] && untouched=yes || untouched=NO
removal=$(seconds "$amplora" gain -q --remove "$library")
printf '%d songs of 60 s in %d albums, every CPU\n' "$count" "$albums"
printf '%-42s %8s s\n' "gain -a --tag --cache (first run)" "$first" \
  "gain -a -S --tag (re-run)" "$rerun" "gain -a --tag --cache (re-run)" "$cached" \
  "gain --remove" "$removal"
awk -v a="$rerun" -v b="$first" 'BEGIN {printf "-S re-run / first run: 1/%.0f\n", b / a}'
awk -v a="$cached" -v b="$first" 'BEGIN {printf "cached re-run / first run: 1/%.0f\n", b / a}'
printf 'songs the -S re-run skipped as tagged: %d of %d\n' "$skipped" "$count"
printf 'songs the cached re-run found unchanged: %d of %d\n' "$unchanged" "$count"
printf 'the re-runs left every file as it was: %s\n' "$untouched"
rm -rf "$library" "$cache"
