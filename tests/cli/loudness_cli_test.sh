#!/usr/bin/env bash
# The command-line tool on real encoded audio: the figure each fixture's signal implies, and 0
# with a log line and exit status 1 for every file that cannot be analysed.
# Usage: loudness_cli_test.sh AMPLORA FIXTURES_DIR
set -uo pipefail
amplora=$1 fixtures=$2
passed=0 failed=0

pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAILED: $*"; }

# A steady sine has the same peak in every decoded buffer, so the figure is that peak level
# (|sample| >> 7) plus the format's offset (MP3 0, AAC 7, FLAC 12, WMA 11). The reference peak
# comes from a full decode of the whole file by the ffmpeg tool: an encoder moves the sine's
# amplitude a little (the 128 kbit/s MP3 peaks at 0.476, not 0.5), and the figure must follow
# the audio that is really there. Lossy frames decoded alone differ from the full decode by a
# level or two; FLAC is exact.
reference_level() { # file
  local peaks
  peaks=$(ffmpeg -nostdin -hide_banner -i "$1" -af aformat=sample_fmts=s16,astats=measure_perchannel=none \
          -f null - 2>&1 | sed -n 's/.*\(Min\|Max\) level: -\?\([0-9]*\).*/\2/p')
  local peak=0 p
  for p in $peaks; do (( p > peak )) && peak=$p; done
  echo $((peak >> 7))
}

expect_figure() { # file offset tolerance
  local out figure expected
  expected=$(( $(reference_level "$fixtures/$1") + $2 ))
  out=$("$amplora" "$fixtures/$1") || { fail "$1: exit status $? (output: $out)"; return; }
  figure=${out%%$'\t'*}
  if (( figure < expected - $3 || figure > expected + $3 )); then
    fail "$1: figure $figure, full decode gives $expected (+- $3)"
  else
    pass
  fi
}

for f in sine30_cbr128_stereo sine30_cbr320_stereo sine30_vbr_stereo sine30_cbr128_mono \
         sine30_cbr128_32k sine30_cbr128_48k sine30_mpeg2_22k sine30_mpeg2_mono_24k sine30_cbr128_id3; do
  expect_figure $f.mp3 0 2
done
# The reference is the peak of the whole file, and the first frames of an AAC or WMA encode (the
# encoder's start-up) overshoot the steady tone by up to about eight levels; the sampled frames
# hold the tone. Their figure against the full decode of the same frames is held exactly by
# tests/accuracy.
expect_figure sine30_stereo.aac 7 12
expect_figure sine30_mono.aac 7 12
expect_figure sine30_stereo_16.flac 12 0
expect_figure sine30_stereo_24.flac 12 0
expect_figure sine30_stereo_v1.wma 11 12
expect_figure sine30_stereo_v2.wma 11 12

# Files that give 0: the tool says 0, exits with 1, and the library logs why.
expect_zero() { # path
  local out log status
  log=$(mktemp)
  out=$(timeout 60 "$amplora" --verbose "$1" 2> "$log")
  status=$?
  if [[ $status -ne 1 || ${out%%$'\t'*} != 0 ]]; then
    fail "$1: status $status, output '$out'"
  elif ! grep -q ' E .*jni_amplora_20130430_ver1.9_CLT : @ ' "$log"; then
    fail "$1: no error line in the log"
  else
    pass
  fi
  rm -f "$log"
}

expect_zero "$fixtures/silence30_cbr128.mp3"
for f in truncated_sine30_cbr128_stereo.mp3 corrupted_sine30_cbr128_stereo.mp3 \
         truncated_sine30_stereo.aac corrupted_sine30_stereo.aac \
         truncated_sine30_stereo_16.flac corrupted_sine30_stereo_16.flac \
         truncated_sine30_stereo_v2.wma corrupted_sine30_stereo_v2.wma \
         empty.mp3 empty.aac empty.flac empty.wma; do
  out=$(timeout 60 "$amplora" "$fixtures/$f")
  status=$?
  # A damaged file may still hold enough audio for a figure; it must never crash or hang.
  if [[ $status -gt 1 ]]; then fail "$f: status $status"; else pass; fi
done
for f in empty.mp3 empty.aac empty.flac empty.wma; do expect_zero "$fixtures/$f"; done
dir=$(mktemp -d)
echo 'not a song' > "$dir/song.ogg"
# A file that is not there, or of a format the library does not read, fails with its reason,
# without reaching the library; its line says "error" where a figure would be. A run in which
# no file could be opened exits 3, one that read a file that is no song 1.
for f in missing.aac:3:'No such file or directory' missing.wma:3:'No such file or directory' \
         song.ogg:1:'not a supported format (MP3, AAC, FLAC, WMA)'; do
  IFS=: read -r f want reason <<< "$f"
  out=$("$amplora" --verbose "$dir/$f" 2> "$dir/err")
  status=$?
  [[ $status -eq $want && $out == "error"$'\t'"$dir/$f" ]] && grep -q "^amplora: $dir/$f: $reason$" "$dir/err" &&
    ! grep -q jni_amplora "$dir/err" && pass || fail "$f: status $status, output '$out', stderr '$(cat "$dir/err")'"
done
rm -rf "$dir"

# WMA 10 Pro and WMA 9 Lossless streams are refused before their codec data is read, with their
# line: a WMA 2 file whose format tag (in its stream properties) says 0x162 or 0x163.
tag_at=$(LC_ALL=C grep -obUaP '\x61\x01\x02\x00\x44\xac\x00\x00' "$fixtures/sine30_stereo_v2.wma" | head -1 | cut -d: -f1)
for tag in 62:354:'WMA10 pro' 63:355:'WMA9 lossless'; do
  IFS=: read -r low decimal name <<< "$tag"
  patched=$(mktemp --suffix=.wma)
  cp "$fixtures/sine30_stereo_v2.wma" "$patched"
  printf "\\x$low" | dd of="$patched" bs=1 seek="${tag_at:-0}" conv=notrunc status=none
  log=$("$amplora" --verbose "$patched" 2>&1 > /dev/null)
  expected="@ !!!! case $decimal = 0x1$low = $name = version 3"
  if [[ -n $tag_at && $log == *"$expected"* && $log != *"complete to create molloc cbdata"* ]]; then
    pass
  else
    fail "format tag 0x1$low is not refused with '$expected'"
  fi
  rm -f "$patched"
done

# Several files: one line each, in order; --json for scripts.
out=$("$amplora" "$fixtures/sine30_stereo_16.flac" "$fixtures/empty.mp3")
[[ $? -eq 1 && $(echo "$out" | wc -l) -eq 2 && $(echo "$out" | tail -1) == "0"$'\t'"$fixtures/empty.mp3" ]] &&
  pass || fail "two files: '$out'"
out=$("$amplora" --json "$fixtures/sine30_stereo_16.flac")
[[ $out == "[{\"file\":\"$fixtures/sine30_stereo_16.flac\",\"loudness\":140,\"format\":\"flac\",\"status\":\"ok\"}]" ]] &&
  pass || fail "json: '$out'"
out=$("$amplora" "$fixtures/sine30_stereo_16.flac" 2>&1)
[[ $out != *jni_amplora* ]] && pass || fail "the log is not silenced without --verbose"

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
