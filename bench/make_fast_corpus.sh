#!/usr/bin/env bash
# Builds the set of real recordings the sampled gain measurement (--fast) is measured on:
# music, speech and sound effects that Debian packages ship (orchestral pieces with long quiet
# parts, electronic and ambient albums, game soundtracks), speech and effects joined into long
# files with their pauses, three masters in ten encodings each (MP3 without an index and ADTS
# among them, whose lengths FFmpeg guesses from the bit rate), an hour-long mix, a song followed
# by a run of zero bytes, and two-hour files whose level swings by 20 dB over five minutes.
# Only songs longer than 64 s are kept. Nothing goes into the source tree.
# Usage: make_fast_corpus.sh OUT   (then: gain_fast_accuracy --songs OUT/songs)
set -euo pipefail
out=${1:?usage: make_fast_corpus.sh OUT}
packages=(wesnoth-1.16-music warzone2100-music hedgewars-data lincity-ng-data xmoto-data
          frozen-bubble-data neverball-data pingus-data)
mkdir -p "$out/debs" "$out/x" "$out/songs" "$out/work"
songs=$out/songs work=$out/work
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
seconds() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1" 2>/dev/null || echo 0; }

if [[ ! -e $out/x/.unpacked ]]; then
  (cd "$out/debs" && apt-get download "${packages[@]}")
  for deb in "$out"/debs/*.deb; do dpkg -x "$deb" "$out/x"; done
  touch "$out/x/.unpacked"
fi

# The packages' own songs of more than 64 s, as they ship them.
find "$out/x" -type f \( -iname '*.ogg' -o -iname '*.mp3' -o -iname '*.flac' -o -iname '*.wav' \
    -o -iname '*.opus' \) \
    -size +400k -print0 |
  while IFS= read -r -d '' song; do
    if awk -v d="$(seconds "$song")" 'BEGIN { exit !(d > 64) }'; then
      name=$(echo "${song#"$out/x/"}" | tr '/' '_')
      ln -sf "$song" "$songs/$name"
    fi
  done

# Speech: the voice packs' lines one after another with a second's pause; effects with pauses
# of up to three seconds between them.
join_with_pauses() { # out_wav most_pause_s files...
  local target=$1 pause=$2; shift 2
  local list=$work/list.$$ k=0
  : > "$list"
  for clip in "$@"; do
    ff -i "$clip" -ar 44100 -ac 2 "$work/clip_$k.wav"
    ff -f lavfi -i "anullsrc=r=44100:cl=stereo" -t "$(awk -v k=$k -v p="$pause" 'BEGIN { srand(k); print 0.2 + rand() * p }')" "$work/pause_$k.wav"
    printf "file '%s'\nfile '%s'\n" "$work/clip_$k.wav" "$work/pause_$k.wav" >> "$list"
    k=$((k + 1))
  done
  ff -f concat -safe 0 -i "$list" -c:a pcm_s16le "$target"
  rm -f "$work"/clip_*.wav "$work"/pause_*.wav "$list"
}
voices=$out/x/usr/share/games/hedgewars/Data/Sounds/voices
if [[ ! -e $songs/speech_voices.mp3 ]]; then
  mapfile -t lines < <(find "$voices/Default" "$voices/Default_uk" "$voices/Russian" -name '*.ogg' | sort)
  join_with_pauses "$work/speech.wav" 1.0 "${lines[@]}"
  ff -i "$work/speech.wav" -c:a libmp3lame -q:a 4 "$songs/speech_voices.mp3"
  ff -i "$work/speech.wav" -c:a libopus -b:a 48k "$songs/speech_voices.opus"
fi
if [[ ! -e $songs/effects.flac ]]; then
  mapfile -t effects < <(find "$out/x/usr/share/games/hedgewars/Data/Sounds" -maxdepth 1 -name '*.ogg' | sort | head -150)
  join_with_pauses "$work/effects.wav" 3.0 "${effects[@]}"
  ff -i "$work/effects.wav" -c:a flac "$songs/effects.flac"
  ff -i "$work/effects.wav" -c:a aac -b:a 128k "$songs/effects.aac"
fi

# Three masters in ten encodings each.
music=$out/x/usr/share/games
masters=("$music/wesnoth/1.16/data/core/music/elvish-theme.ogg"
         "$music/warzone2100/music/albums/aftermath_soundtrack/track17.opus"
         "$music/hedgewars/Data/Music/oriental.ogg")
k=0
for master in "${masters[@]}"; do
  [[ -e $master ]] || continue
  k=$((k + 1)); m=$work/master_$k.wav
  [[ -e $songs/master${k}_flac.flac ]] && continue
  ff -i "$master" -ar 44100 -ac 2 "$m"
  ff -i "$m" -c:a libmp3lame -b:a 128k -write_xing 0 "$songs/master${k}_cbr128_noindex.mp3" &
  ff -i "$m" -c:a libmp3lame -q:a 2 -write_xing 0 "$songs/master${k}_vbr_noindex.mp3" &
  ff -i "$m" -c:a libmp3lame -q:a 5 "$songs/master${k}_vbr_xing.mp3" &
  ff -i "$m" -c:a aac -b:a 128k "$songs/master${k}_adts128.aac" &
  ff -i "$m" -c:a aac -q:a 1.5 "$songs/master${k}_adts_vbr.aac" &
  ff -i "$m" -c:a aac -b:a 160k "$songs/master${k}_aac.m4a" &
  ff -i "$m" -c:a libopus -b:a 96k "$songs/master${k}_opus.opus" &
  ff -i "$m" -c:a libvorbis -q:a 4 "$songs/master${k}_vorbis.ogg" &
  ff -i "$m" -c:a flac "$songs/master${k}_flac.flac" &
  ff -i "$m" -c:a wmav2 -b:a 128k "$songs/master${k}_wma.wma" &
  wait
  rm -f "$m"
done

# An hour-long mix of one album after another, without an index.
if [[ ! -e $songs/mix_hour_noindex.mp3 ]]; then
  # Each track decoded to one rate and layout first: the concat demuxer joins streams as they
  # are, and tracks of other rates would come out as noise.
  mapfile -t tracks < <(find "$music/wesnoth/1.16/data/core/music" -name '*.ogg' | sort | head -24)
  : > "$work/mix.txt"
  for k in "${!tracks[@]}"; do
    ff -i "${tracks[$k]}" -ar 44100 -ac 2 -c:a pcm_s16le "$work/mix_$k.wav"
    printf "file '%s'\n" "$work/mix_$k.wav" >> "$work/mix.txt"
  done
  ff -f concat -safe 0 -i "$work/mix.txt" -c:a libmp3lame -b:a 128k -write_xing 0 \
    "$songs/mix_hour_noindex.mp3"
  rm -f "$work"/mix_*.wav
fi

# A song followed by 20 MB of zero bytes.
if [[ ! -e $songs/zero_tail.mp3 ]]; then
  cp "$songs/master1_cbr128_noindex.mp3" "$songs/zero_tail.mp3"
  head -c $((20 << 20)) /dev/zero >> "$songs/zero_tail.mp3"
fi

# Two hours whose level swings by 20 dB over five minutes: pink noise, and a chord.
if [[ ! -e $songs/swing_2h_noise.mp3 ]]; then
  swing="volume='pow(10,(10*sin(2*PI*t/300))/20)':eval=frame"
  ff -f lavfi -i "anoisesrc=d=7200:c=pink:r=44100:a=0.2:seed=3" -af "$swing" -ac 2 \
    -c:a libmp3lame -b:a 96k -write_xing 0 "$songs/swing_2h_noise.mp3" &
  ff -f lavfi -i "sine=f=220:d=7200:r=44100" -f lavfi -i "sine=f=277:d=7200:r=44100" \
    -filter_complex "[0][1]amix=inputs=2,$swing" -ac 2 -c:a aac -b:a 96k \
    "$songs/swing_2h_chord.aac" &
  wait
fi
ls "$songs" | wc -l
