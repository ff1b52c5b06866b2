#!/usr/bin/env bash
# Installs what is missing, builds, makes a few sample songs if they are not there, and runs
# the command-line tool on them: figures, the header analyses, a scan, the pictures, and
# `amplora gain` (full and sampled, the tags it would write, and tags written to copies in a
# scratch folder and read back). It redraws the README's pictures of a song, and builds what
# `cmake --install build` installs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/install-deps.sh"
# The FFmpeg inside the codec and gain libraries, built here (not inside CMake's configure,
# whose output goes to a log) so that its progress shows; the build then finds it done.
"$root/scripts/build-ffmpeg.sh" amd64 "$root/build-ffmpeg/amd64"
echo "building the library, the codec and gain libraries, the tool and its manual page in build/"
# What `cmake --install build` puts in place, and nothing more (no tests, no benchmarks).
"$root/scripts/build.sh" "$root/build" -- amplora AmploraLib amplora_codec_ffmpeg amplora_gain \
  amplora_man_page
samples=$root/build/samples
echo "making the sample songs in $samples"
bash "$root/tests/fixtures/make_fixtures.sh" "$samples"

songs=(song90_cbr128.mp3 sine30_vbr_stereo.mp3 sine30_stereo.aac sine30_stereo_16.flac
       sine30_stereo_v2.wma)
cd "$samples"
amplora=$root/build/tools/amplora/amplora
section() { printf '\n== %s\n' "$*"; }

section "Loudness figures (figure, tab, file):"
"$amplora" --quiet "${songs[@]}"
section "Section map of song90_cbr128.mp3 (made quiet to 15 s, body to 45 s, loud to 70 s, quiet" \
        "after; the map steps in chunks of 300 frames, 7.8 s):"
"$amplora" sections song90_cbr128.mp3
section "Its outline, one bar per 50 frames:"
"$amplora" waveform song90_cbr128.mp3 --interval 50
section "The whole folder, scanned by worker processes, as CSV (the first lines):"
{ "$amplora" --quiet --csv "$samples" || true; } | head -4

section "ReplayGain 2.0 of each song: gain, loudness, true peak, file (the whole song decoded):"
"$amplora" gain --quiet "${songs[@]}"
section "The same with --fast, a sampled estimate (~), far quicker on long songs:"
"$amplora" gain --quiet --fast "${songs[@]}"
section "The tags --tag would write to song90_cbr128.mp3 (--dry-run writes nothing):"
"$amplora" gain --quiet --dry-run --jsonl song90_cbr128.mp3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp song90_cbr128.mp3 sine30_stereo_16.flac "$scratch/"
section "Tags written to copies in a scratch folder ($scratch), then read back with ffprobe:"
"$amplora" gain --quiet --tag "$scratch"
for copy in "$scratch"/*; do
  echo "${copy##*/}: $(ffprobe -v error -of compact=p=0:nk=0 -show_entries \
    format_tags=REPLAYGAIN_TRACK_GAIN,REPLAYGAIN_TRACK_PEAK "$copy")"
done
section "A second --tag finds the tags in place and writes nothing:"
"$amplora" gain --quiet --tag "$scratch"

picture=$root/docs/pictures/song90_cbr128.svg loudness_picture=$root/docs/pictures/song90_cbr128_loudness.svg
"$amplora" picture song90_cbr128.mp3 -o "$picture"
"$amplora" picture --loudness song90_cbr128.mp3 -o "$loudness_picture"
section "Pictures of song90_cbr128.mp3, as the README shows them:"
echo "  its section map and frame gains: $picture"
echo "  its loudness in LUFS over time, with the target and the gain: $loudness_picture"

section "Now try, from $root:"
cat <<EOF
  build/tools/amplora/amplora build/samples/song90_cbr128.mp3 build/samples/sine30_stereo_16.flac
  build/tools/amplora/amplora build/samples                  # the whole folder
  build/tools/amplora/amplora gain build/samples              # ReplayGain of every song
  build/tools/amplora/amplora picture build/samples/song90_cbr128.mp3 -o song.svg
  build/tools/amplora/amplora picture --loudness build/samples/sine30_stereo_16.flac -o loudness.svg
  build/tools/amplora/amplora --help
  cmake --install build --prefix ~/.local                     # amplora on your PATH (stripped)
EOF
