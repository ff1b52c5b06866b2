#!/usr/bin/env bash
# Makes the benchmark song if it is missing: 4 minutes of stereo, 192 kbit/s CBR at 44100 Hz,
# from a deterministic signal (a tone whose loudness swells, under a little noise).
# Generated on demand, never committed.
set -euo pipefail
out=${1:?usage: make_bench_mp3.sh OUT.mp3}
if [[ -s "$out" ]]; then exit 0; fi
mkdir -p "$(dirname "$out")"
tmp="$out.partial.mp3"
ffmpeg -hide_banner -loglevel error -y \
  -f lavfi -i "aevalsrc=exprs='(0.3+0.2*sin(2*PI*0.05*t))*sin(2*PI*440*t)+0.02*(random(0)-0.5)|(0.3+0.2*sin(2*PI*0.05*t))*sin(2*PI*660*t)+0.02*(random(1)-0.5)':s=44100:d=240" \
  -c:a libmp3lame -b:a 192k "$tmp"
mv "$tmp" "$out"
