#!/usr/bin/env bash
# Peak memory of `amplora gain` on a song followed by runs of zeros (50 MB and 400 MB written,
# 2 GiB sparse) and of text, beside a plain read of the same file (cat) in the same run: the
# figures, the song's own loudness and true peak (which every tail must leave as they are), and
# the time as a ratio to the plain read. The songs are made in a temporary folder and removed.
# Usage: gain_zero_tail.sh AMPLORA [BASELINE_AMPLORA]
set -euo pipefail
amplora=$1 baseline=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
ff -f lavfi -i "sine=f=1000:d=10" -ac 2 -c:a libmp3lame -b:a 128k "$work/song.mp3"
ff -f lavfi -i "sine=f=1000:d=10" -ac 2 "$work/song.flac"
make_tail() { # song name bytes how
  cp "$work/$1" "$work/$2"
  case $4 in
    zeros) head -c "$3" /dev/zero >> "$work/$2" ;;
    sparse) truncate -s "+$3" "$work/$2" ;;
    text) head -c "$3" /dev/zero | tr '\0' 'A' >> "$work/$2" ;;
  esac
}
songs=(song.mp3 song.flac)
for ending in mp3 flac; do
  make_tail "song.$ending" "zeros50M.$ending" $((50 << 20)) zeros
  make_tail "song.$ending" "zeros400M.$ending" $((400 << 20)) zeros
  make_tail "song.$ending" "sparse2G.$ending" $((2 << 30)) sparse
  make_tail "song.$ending" "text50M.$ending" $((50 << 20)) text
  songs+=("zeros50M.$ending" "zeros400M.$ending" "sparse2G.$ending" "text50M.$ending")
done
# peak_and_time COMMAND...: the peak RSS (MB) of the command and its children, and its seconds.
peak_and_time() {
  /usr/bin/time -f '%M %e' -o "$work/time" "$@" > "$work/out" 2> /dev/null || true
  read -r kb seconds < "$work/time"
  echo "$((kb / 1024)) $seconds"
}
figures() { python3 -c 'import json,sys; r=json.loads(open(sys.argv[1]).readline()); print(r.get("loudness_lufs"), r.get("true_peak"))' "$work/out"; }
printf '%-16s %9s %8s %9s %12s %20s' song 'peak MB' 's' 'read MB' 'time/read' 'LUFS, true peak'
[[ -n $baseline ]] && printf ' %12s' 'baseline MB'
printf '\n'
for song in "${songs[@]}"; do
  read -r read_mb read_s <<< "$(peak_and_time cat "$work/$song")"
  read -r mb s <<< "$(peak_and_time "$amplora" gain -q -j1 --jsonl "$work/$song")"
  measured=$(figures)
  ratio=$(python3 -c "import sys; r=float(sys.argv[2]); print(f'{float(sys.argv[1]) / r:.2f}' if r > 0 else '-')" "$s" "$read_s")
  printf '%-16s %9s %8s %9s %12s %20s' "$song" "$mb" "$s" "$read_mb" "$ratio" "$measured"
  if [[ -n $baseline ]]; then
    read -r base_mb _ <<< "$(peak_and_time "$baseline" gain -q -j1 --jsonl "$work/$song")"
    printf ' %12s' "$base_mb"
  fi
  printf '\n'
done
