#!/usr/bin/env bash
# When the tool opens its codec library: the header commands never load FFmpeg, a decoding
# analysis does; and a tool without the codec library beside it gives 0, exit status 1 and a
# log line for every decoding analysis, and still runs every header command.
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
for f in sine30_cbr128_stereo.mp3 sine30_stereo.aac sine30_stereo_16.flac sine30_stereo_v2.wma; do
  out=$("$alone/amplora" --verbose "$fixtures/$f" 2> "$alone/log")
  status=$?
  check "$f without the codec library: status $status, output '$out'" \
    test "$status" -eq 1 -a "${out%%$'\t'*}" = 0
  check "$f without the codec library: the log says why" \
    grep -q ' E .*jni_amplora_20130430_ver1.9_CLT : @ cannot open the codec library: .*libamplora_codec_ffmpeg.so' "$alone/log"
done
check "sections without the codec library" bash -c "'$alone/amplora' sections '$song' | grep -q highlight"
check "info without the codec library" bash -c "'$alone/amplora' info '$song' | grep -q 'sample rate: *44100'"

report_checks
