#!/usr/bin/env bash
# When the tool opens its codec library: the header commands never load FFmpeg, a decoding
# analysis does; and a tool without the codec library beside it refuses a figure's scan with
# exit status 2 and one line that says why, and still runs every header command.
# Usage: codec_loading_cli_test.sh AMPLORA FIXTURES_DIR
set -uo pipefail
amplora=$1 fixtures=$2
source "$(dirname "$0")/checks.sh"
song=$fixtures/song90_cbr128.mp3

# The dynamic linker names every object it loads; FFmpeg lives inside the codec library.
loads_ffmpeg() {
  [[ $(LD_DEBUG=files "$@" 2>&1 > /dev/null | grep -c 'file=[^ ]*libamplora_codec_ffmpeg\.so') -gt 0 ]]
}
leaves_ffmpeg_unloaded() { ! loads_ffmpeg "$@"; }
for command in sections waveform info region; do
  check "$command does not load FFmpeg" leaves_ffmpeg_unloaded "$amplora" $command "$song"
done
check "a loudness figure loads FFmpeg" loads_ffmpeg "$amplora" "$song"

alone=$(mktemp -d)
trap 'rm -rf "$alone"' EXIT
cp "$amplora" "$alone/amplora"
# The figure and gain each say once why they cannot run, before anything is analysed.
for args in "$fixtures/sine30_cbr128_stereo.mp3" \
  "--jsonl $fixtures/sine30_stereo.aac $fixtures/sine30_stereo_16.flac $fixtures/sine30_stereo_v2.wma"; do
  # shellcheck disable=SC2086
  out=$("$alone/amplora" $args 2> "$alone/err")
  status=$?
  check "$args without the codec library: status $status, output '$out'" \
    test "$status" -eq 2 -a -z "$out"
  check "$args without the codec library: one line says why" \
    test "$(wc -l < "$alone/err")" -eq 1 -a -n "$(grep -xF "amplora: cannot open the codec library: $alone/libamplora_codec_ffmpeg.so: cannot open shared object file: No such file or directory; it must stand beside the amplora program" "$alone/err")"
done
out=$("$alone/amplora" gain "$song" 2> "$alone/err")
status=$?
check "gain without its library: status $status, output '$out'" test "$status" -eq 2 -a -z "$out"
check "gain without its library: one line says why" \
  test "$(wc -l < "$alone/err")" -eq 1 -a -n "$(grep "^amplora: cannot open the gain library: " "$alone/err")"
check "sections without the codec library" bash -c "'$alone/amplora' sections '$song' | grep -q highlight"
check "info without the codec library" bash -c "'$alone/amplora' info '$song' | grep -q 'sample rate: *44100'"

report_checks
