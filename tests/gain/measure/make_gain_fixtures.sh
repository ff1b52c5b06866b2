#!/usr/bin/env bash
# Makes the gain measurement's test files: the EBU Tech 3341 sequences and other signals written
# by gain_signal from their definitions, one short signal encoded in every format the
# measurement must read (with ffmpeg's ebur128 figure of each beside it, in NAME.ebur128),
# longer songs for the sampled mode, and files that must fail.
# Usage: make_gain_fixtures.sh GAIN_SIGNAL OUTDIR. Files made by this version are kept.
set -euo pipefail
signal=${1:?usage: make_gain_fixtures.sh GAIN_SIGNAL OUTDIR}
out=${2:?usage: make_gain_fixtures.sh GAIN_SIGNAL OUTDIR}
mkdir -p "$out"
# Every build of a checkout may share one folder: a second caller waits for the first's files.
exec 9> "$out/.lock"
flock 9
stamp="$out/.made-by"
# The version is this script's and the generator's source, not its binary: a sanitized build's
# generator writes the same files.
sum=$(cat "$0" "$(dirname "$0")/gain_signal.cpp" | sha256sum | cut -d' ' -f1)
[[ -f $stamp && $(cat "$stamp") == "$sum" ]] && exit 0
rm -f "$stamp"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
# ffmpeg's integrated loudness of a file, from the summary of its ebur128 filter.
ebur128_of() {
  ffmpeg -nostdin -hide_banner -nostats -i "$1" -af ebur128 -f null - 2>&1 |
    awk '/Summary:/ {s = 1} s && $1 == "I:" {print $2; exit}' > "$1.ebur128"
}

for n in 1 2 3 4 5; do "$signal" tech3341 "$n" "$out/tech3341_$n.wav"; done
"$signal" quarter -6 5 "$out/quarter_m6.wav"
ff -f lavfi -i anullsrc=r=44100:cl=stereo -t 5 -c:a pcm_s16le "$out/silence.wav"

# One 8-second signal in every format; the channel layouts whose order libebur128's default map
# gets wrong (quad, 2.1) and 5.1.
"$signal" song 7 8 48000 0x3 "$out/master.wav"
"$signal" song 8 8 48000 0x4 "$out/master_mono.wav"
"$signal" song 9 8 48000 0x3F "$out/master_51.wav"
"$signal" song 10 8 48000 0x33 "$out/master_quad.wav"
"$signal" song 11 8 48000 0xB "$out/table_21.wav"
ff -i "$out/master.wav" -c:a libmp3lame -b:a 192k "$out/table.mp3" &
ff -i "$out/master_mono.wav" -c:a libmp3lame -b:a 96k "$out/table_mono.mp3" &
ff -i "$out/master.wav" -c:a aac -b:a 160k "$out/table.aac" &
ff -i "$out/master.wav" -c:a aac -b:a 160k "$out/table_aac.m4a" &
ff -i "$out/master.wav" -c:a alac "$out/table_alac.m4a" &
ff -i "$out/master.wav" -c:a flac "$out/table.flac" &
wait
ff -i "$out/master.wav" -c:a libvorbis -q:a 5 "$out/table.ogg" &
ff -i "$out/master.wav" -c:a libopus -b:a 128k "$out/table.opus" &
ff -i "$out/master.wav" -c:a wmav1 -b:a 160k "$out/table_v1.wma" &
ff -i "$out/master.wav" -c:a wmav2 -b:a 160k "$out/table_v2.wma" &
ff -i "$out/master.wav" -c:a pcm_s16le "$out/table.wav" &
ff -i "$out/master.wav" -c:a pcm_s16be "$out/table.aiff" &
ff -i "$out/master_51.wav" -c:a aac -b:a 320k "$out/table_51.m4a" &
ff -i "$out/master_quad.wav" -c:a flac "$out/table_quad.flac" &
wait
for f in "$out"/table*; do [[ $f == *.ebur128 ]] || ebur128_of "$f" & done
wait

# Songs of a few minutes for the sampled mode, in the containers that seek by bit rate (MP3
# without a table of contents, ADTS) and by index or page search (FLAC, Ogg Opus).
for seed in 21 22 23 24; do "$signal" song "$seed" 200 44100 0x3 "$out/long_$seed.wav" & done
wait
ff -i "$out/long_21.wav" -c:a libmp3lame -b:a 128k -write_xing 0 "$out/long.mp3" &
ff -i "$out/long_22.wav" -c:a aac -b:a 128k "$out/long.aac" &
ff -i "$out/long_23.wav" -c:a flac "$out/long.flac" &
ff -i "$out/long_24.wav" -c:a libopus -b:a 96k "$out/long.opus" &
# 20 s of silence (a few bytes a frame), then noise: a FLAC whose bytes are no guide to its time.
ff -f lavfi -i "anoisesrc=d=35:c=white:r=44100:a=0.3:seed=7,volume=volume=0:enable='lt(t,20)'" \
  -c:a flac "$out/uneven.flac" &
wait
# A FLAC that ends long before its stream header says: no seek lands near its later windows.
head -c $(($(stat -c %s "$out/long.flac") * 2 / 5)) "$out/long.flac" > "$out/truncated.flac"
rm -f "$out"/long_*.wav "$out"/master*.wav

# Files that must fail, and one damaged in the middle that must still measure.
printf 'not a song, only text\n' > "$out/not_audio.mp3"
# An MP4 holding only video: a container the gain library reads, without audio in it.
ff -f lavfi -i color=c=blue:s=32x32:d=1 -c:v mpeg4 "$out/video_only.mp4"
"$signal" song 1 0 48000 0x3 "$out/no_samples.wav"
head -c 300 "$out/table.flac" > "$out/header_only.flac"
cp "$out/table.mp3" "$out/damaged_middle.mp3"
head -c 30000 /dev/urandom | dd of="$out/damaged_middle.mp3" bs=1 seek=60000 conv=notrunc status=none
echo "$sum" > "$stamp"
