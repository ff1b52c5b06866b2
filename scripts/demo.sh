#!/usr/bin/env bash
# Installs what is missing, builds, makes a few sample songs if they are not there, and runs
# the command-line tool on them; it redraws the README's picture of a song.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" -- amplora
samples=$root/build/samples
bash "$root/tests/fixtures/make_fixtures.sh" "$samples"

songs=(song90_cbr128.mp3 sine30_vbr_stereo.mp3 sine30_stereo.aac sine30_stereo_16.flac
       sine30_stereo_v2.wma)
cd "$samples"
amplora=$root/build/tools/amplora/amplora
echo "Loudness figures (figure, tab, file):"
"$amplora" "${songs[@]}"
echo
echo "Section map of song90_cbr128.mp3 (made quiet to 15 s, body to 45 s, loud to 70 s, quiet after;"
echo "the map steps in chunks of 300 frames, 7.8 s):"
"$amplora" sections song90_cbr128.mp3
echo
echo "Its outline, one bar per 50 frames:"
"$amplora" waveform song90_cbr128.mp3 --interval 50
echo
echo "The whole folder, scanned by worker processes, as CSV (the first lines):"
{ "$amplora" --quiet --csv "$samples" || true; } | head -4
echo
picture=$root/tools/amplora/song90_cbr128.svg
"$amplora" picture song90_cbr128.mp3 -o "$picture"
echo "Its picture, as the README shows it: $picture"
