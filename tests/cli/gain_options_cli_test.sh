#!/usr/bin/env bash
# amplora gain's everyday options as a person runs them. --remove over songs that other tools
# and the tool itself tagged: afterwards no player or tag reader finds a gain, and the audio and
# every other tag are as they were; a dry run and a second run change nothing. --skip-tagged:
# songs (and albums) already tagged for the mode are not measured again, nor, with --cache,
# songs whose file is the one the cache measured (albums whole or not at all). Clipping: a song whose
# gain would lift its true peak past --max-peak is marked, and -k lowers the gain to the limit.
# Usage: gain_options_cli_test.sh AMPLORA PLAYER_GAINS_PY
set -uo pipefail
amplora=$1 player_gains=$2
source "$(dirname "$0")/checks.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
tone="sine=frequency=440:duration=2:sample_rate=44100"
songs=$work/songs
mkdir -p "$songs"

# Songs of every tag family, each with a title that must stay, tagged by other tools and by us.
ff -f lavfi -i "$tone" -ac 2 -c:a libmp3lame -metadata title=Kept "$songs/ape.mp3"
mp3gain -q -r "$songs/ape.mp3" > /dev/null 2>&1 # APEv2 REPLAYGAIN_* and MP3GAIN_* items
ff -f lavfi -i "$tone" -ac 2 -c:a libmp3lame -metadata title=Kept "$songs/id3.mp3"
ff -f lavfi -i "$tone" -ac 2 -c:a flac -metadata title=Kept "$songs/metaflac.flac"
metaflac --add-replay-gain "$songs/metaflac.flac"
ff -f lavfi -i "$tone" -ac 2 -c:a libvorbis -metadata title=Kept "$songs/vorbis.ogg"
vorbisgain -q "$songs/vorbis.ogg" > /dev/null 2>&1
ff -f lavfi -i "$tone" -ac 2 -c:a libopus -metadata title=Kept \
  -metadata "REPLAYGAIN_TRACK_GAIN=-10.00 dB" "$songs/old.opus"
ff -f lavfi -i "$tone" -ac 2 -c:a aac -metadata title=Kept "$songs/song.m4a"
ff -f lavfi -i "$tone" -ac 2 -c:a wmav2 -metadata title=Kept "$songs/song.wma"
ff -f lavfi -i "$tone" -ac 2 -c:a flac -metadata title=Kept "$songs/untagged.flac"
"$amplora" gain -q -a --tag "$songs/id3.mp3" "$songs/old.opus" "$songs/song.m4a" \
  "$songs/song.wma" > /dev/null
ff -f lavfi -i "$tone" -c:a aac "$songs/adts.aac"

# Debian's python3 has the GStreamer bindings and mutagen. GStreamer's good plugins decode
# neither AAC nor WMA: mpv and mutagen read those.
gains_of() {
  local options=()
  [[ $1 == *.m4a || $1 == *.wma ]] && options=(--no-gstreamer)
  /usr/bin/python3 "$player_gains" "$1" "${options[@]}" 2> /dev/null
}
# Whether any tag name or player still holds a gain.
holds_gain() {
  python3 -c '
import json, re, sys
state = json.loads(sys.argv[1])
names = [name for name, _ in state["tags"]]
stale = [n for n in names if re.search(r"replaygain|r128|rva2", n, re.I)]
players = [g for g in (state["gst_track"], state["gst_album"]) if g]
sys.exit(0 if stale or players or state["mpv_album"] is not None else 1)' "$1"
}
lacks_gain() { ! holds_gain "$1"; }
title_of() { ffprobe -v error -show_entries format_tags=title:stream_tags=title -of csv=p=0 "$1" | tr -d ',\n'; }
decoded() { ffmpeg -nostdin -v error -i "$1" -map 0:a -f md5 -; }

tagged=(ape.mp3 id3.mp3 metaflac.flac vorbis.ogg old.opus song.m4a song.wma)
declare -A audio before
for name in "${tagged[@]}" untagged.flac adts.aac; do
  audio[$name]=$(decoded "$songs/$name")
  before[$name]=$(md5sum < "$songs/$name")
done
for name in "${tagged[@]}"; do
  check "$name holds a gain before the removal" holds_gain "$(gains_of "$songs/$name")"
done

# A dry run says what it would do and writes nothing.
dry=$("$amplora" gain -q --remove --dry-run "$songs")
for name in "${tagged[@]}"; do
  check "the dry run would remove $name's gains" grep -qxF "gain tags dry-run	$songs/$name" <<< "$dry"
done
for name in "${tagged[@]}" untagged.flac adts.aac; do
  check "the dry run leaves $name as it was" [ "$(md5sum < "$songs/$name")" = "${before[$name]}" ]
done

out=$("$amplora" gain -q --remove "$songs"); status=$?
check "the removal ends with exit 0: $status" [ "$status" -eq 0 ]
for name in "${tagged[@]}"; do
  check "$name's gains are removed" grep -qxF "gain tags removed	$songs/$name" <<< "$out"
  state=$(gains_of "$songs/$name")
  check "no player or reader finds a gain in $name: $state" lacks_gain "$state"
  check "$name keeps its title" [ "$(title_of "$songs/$name")" = Kept ]
  check "$name decodes as before" [ "$(decoded "$songs/$name")" = "${audio[$name]}" ]
done
check "a song without gains is unchanged" grep -qxF "gain tags unchanged	$songs/untagged.flac" <<< "$out"
check "the untagged song is byte for byte as it was" \
  [ "$(md5sum < "$songs/untagged.flac")" = "${before[untagged.flac]}" ]
check "ADTS has no tags to remove" grep -qxF "gain tags unsupported	$songs/adts.aac" <<< "$out"
check "no copy is left beside the songs" [ -z "$(find "$songs" -name '*.amplora-tag-*')" ]

again=$("$amplora" gain -q --remove --jsonl "$songs")
check "a second removal writes nothing" \
  [ "$(grep -c '"tags":"unchanged"' <<< "$again")" -eq $((${#tagged[@]} + 1)) ]

"$amplora" gain --remove --tag "$songs" > /dev/null 2>&1
check "--remove refuses --tag" [ $? -eq 2 ]
"$amplora" gain --remove --cache "$work/cache.jsonl" "$songs" > /dev/null 2>&1
check "--remove refuses a cache" [ $? -eq 2 ]

# ---- --skip-tagged ----------------------------------------------------------------------------
album=$work/album
mkdir -p "$album"
for frequency in 300 600; do
  ff -f lavfi -i "sine=frequency=$frequency:duration=2" -ac 2 -c:a flac "$album/$frequency.flac"
done
"$amplora" gain -q -a --tag "$album" > /dev/null
tagged_album=$(md5sum "$album"/*)
out=$("$amplora" gain -q -a -S --tag --jsonl "$album")
check "an album tagged for the mode is skipped whole: $out" \
  [ "$(grep -c '"tags":"skipped (tagged)"' <<< "$out")" -eq 2 ]
check "a skipped song carries no figures" bash -c '! grep -q loudness_lufs <<< "$1"' _ "$out"
check "skipping writes nothing" [ "$(md5sum "$album"/*)" = "$tagged_album" ]
# Track mode: the album gains are stale there, so the songs are measured and written again.
out=$("$amplora" gain -q -S --tag --jsonl "$album")
check "album tags are not a track mode's set: measured again" \
  [ "$(grep -c '"tags":"written"' <<< "$out")" -eq 2 ]
out=$("$amplora" gain -q -S --tag --jsonl "$album")
check "then a track mode's re-run skips them" \
  [ "$(grep -c '"tags":"skipped (tagged)"' <<< "$out")" -eq 2 ]
# One new song in an album: the album is measured whole, with its new song.
ff -f lavfi -i "sine=frequency=900:duration=2" -ac 2 -c:a flac "$album/900.flac"
"$amplora" gain -q -a --tag "$album/300.flac" "$album/600.flac" > /dev/null
out=$("$amplora" gain -q -a -S --tag --jsonl "$album")
check "an album with an untagged song is measured whole: $out" \
  [ "$(grep -c '"tags":"written"' <<< "$out")" -eq 3 ]

# ---- --cache with --tag: a re-run looks at the tags only ---------------------------------------
cached=$work/cached
mkdir -p "$cached/album"
for frequency in 300 600 900; do
  ff -f lavfi -i "sine=frequency=$frequency:duration=2" -ac 2 -c:a flac "$cached/$frequency.flac"
done
for frequency in 400 800; do
  ff -f lavfi -i "sine=frequency=$frequency:duration=2" -ac 2 -c:a flac "$cached/album/$frequency.flac"
done
cache=$work/tags-cache.jsonl
from_cache() { grep -o '[0-9]* from the cache' <<< "$1" | cut -d' ' -f1; }
stamps() { stat -c '%i %s %Y' "$@"; }
run_cached() { # gain options...: the report on stdout, the summary after it
  "$amplora" gain --jsonl --cache "$cache" "$@" 2>&1 | grep -v '^amplora: tags:'
}
out=$(run_cached --tag "$cached"/*.flac)
check "a first tagging run with a cache measures and tags: $out" \
  [ "$(grep -c '"tags":"written"' <<< "$out")" -eq 3 -a "$(from_cache "$out")" -eq 0 ]
before=$(md5sum "$cached"/*.flac; stamps "$cached"/*.flac)
out=$(run_cached --tag "$cached"/*.flac)
check "its re-run finds every record under the song's new identity: $out" \
  [ "$(from_cache "$out")" -eq 3 -a "$(grep -c '"tags":"unchanged"' <<< "$out")" -eq 3 ]
check "...and writes nothing" [ "$(md5sum "$cached"/*.flac; stamps "$cached"/*.flac)" = "$before" ]
check "...with the figures of the first run" \
  [ "$(grep -o '"loudness_lufs":[^,]*' <<< "$out" | sort)" = \
    "$("$amplora" gain -q --jsonl "$cached"/*.flac | grep -o '"loudness_lufs":[^,]*' | sort)" ]
# Another target: the stored loudness gives the new gains, written without a measurement; the
# record then takes the rewritten song's identity again.
out=$(run_cached --tag --target -14 "$cached"/*.flac)
check "a new target rewrites the gains from the cache: $out" \
  [ "$(from_cache "$out")" -eq 3 -a "$(grep -c '"tags":"written"' <<< "$out")" -eq 3 ]
check "...the gain of the new target" [ "$("$amplora" gain -q --jsonl --target -14 "$cached/300.flac" |
  grep -o '"gain_db":[^,]*')" = "$(grep '300.flac' <<< "$out" | grep -o '"gain_db":[^,]*')" ]
out=$(run_cached --tag --target -14 "$cached"/*.flac)
check "...and its re-run is unchanged from the cache: $out" \
  [ "$(from_cache "$out")" -eq 3 -a "$(grep -c '"tags":"unchanged"' <<< "$out")" -eq 3 ]
# A song changed by something else is measured again, alone.
ff -f lavfi -i "sine=frequency=300:duration=3" -ac 2 -c:a flac "$cached/300.flac"
out=$(run_cached --tag --target -14 "$cached"/*.flac)
check "a changed song is measured again, the others served: $out" \
  [ "$(from_cache "$out")" -eq 2 -a "$(grep '300.flac' <<< "$out" | grep -c '"tags":"written"')" -eq 1 ]
# A song whose record names another inode (a file put in its place with the same size and
# time) is not served.
cp -p "$cached/600.flac" "$cached/600.copy" && mv "$cached/600.copy" "$cached/600.flac"
out=$(run_cached --tag --target -14 "$cached"/*.flac)
check "a file put in a song's place is measured again: $out" [ "$(from_cache "$out")" -eq 2 ]
# Albums: served whole, or measured whole when a song joined.
out=$(run_cached -a --tag "$cached/album")
check "an album run with a cache tags its songs" [ "$(grep -c '"tags":"written"' <<< "$out")" -eq 2 ]
out=$(run_cached -a --tag "$cached/album")
check "its re-run serves the album from the cache: $out" \
  [ "$(from_cache "$out")" -eq 2 -a "$(grep -c '"tags":"unchanged"' <<< "$out")" -eq 2 ]
check "...with its album gain" [ "$(grep -c '"album_gain_db":' <<< "$out")" -eq 2 ]
ff -f lavfi -i "sine=frequency=1200:duration=2" -ac 2 -c:a flac "$cached/album/1200.flac"
out=$(run_cached -a --tag "$cached/album")
check "an album that gained a song is measured whole: $out" [ "$(from_cache "$out")" -eq 0 ]
out=$(run_cached -a --tag "$cached/album")
check "...and then served whole again" [ "$(from_cache "$out")" -eq 3 ]
rm "$cached/album/1200.flac"
out=$(run_cached -a --tag "$cached/album")
check "an album that lost a song is measured whole: $out" [ "$(from_cache "$out")" -eq 0 ]
# A report from the cache is the bytes of one from a measurement, in every form and mode.
for form in "" --json --jsonl --csv; do
  for mode in "" -a --fast; do
    # shellcheck disable=SC2086
    fresh=$("$amplora" gain -q $form $mode "$cached" 2>&1)
    # shellcheck disable=SC2086
    "$amplora" gain -q $form $mode --cache "$cache" "$cached" > /dev/null 2>&1
    # shellcheck disable=SC2086
    kept=$("$amplora" gain $form $mode --cache "$cache" "$cached" 2> "$work/err")
    check "gain ${form:-plain} ${mode:-(track)} from the cache reports what a measurement does" \
      [ "$kept" = "$fresh" -a "$(from_cache "$(cat "$work/err")")" -eq 5 ]
  done
done
# A sampled estimate is served only to a run that asks for the same error and budget.
out=$(run_cached --fast --fast-error 0.1 "$cached"/*.flac)
check "--fast with a tighter error is not served the default's records: $out" [ "$(from_cache "$out")" -eq 0 ]
out=$(run_cached --fast --fast-error 0.1 "$cached"/*.flac)
check "...but its own: $out" [ "$(from_cache "$out")" -eq 3 ]
out=$(run_cached --fast "$cached"/*.flac)
check "...and the default's still are: $out" [ "$(from_cache "$out")" -eq 3 ]
# An album whose measurements are too many to travel to a worker with its task is measured
# again, not lost.
# Paths of 1,400 bytes: 650 of them fit in a task (910 KB), and not with their measurements
# (each over 300 bytes), so that few songs make the album too large.
many=$work/many
while [[ ${#many} -lt 1380 ]]; do many+=/$(printf 'f%.0s' $(seq $((1380 - ${#many} < 200 ? 1380 - ${#many} : 200)))); done
mkdir -p "$many"
ff -f lavfi -i "sine=frequency=500:duration=0.5" -ac 2 -c:a flac "$work/one.flac"
for ((k = 0; k < 650; k++)); do cp "$work/one.flac" "$many/song_$k.flac"; done
"$amplora" gain -q --album-of-args --cache "$cache" "$many"/*.flac > /dev/null 2>&1
"$amplora" gain --album-of-args --cache "$cache" "$many"/*.flac > /dev/null 2> "$work/err"
check "an album too large to be served is measured again: $(tail -1 "$work/err")" \
  grep -q '^amplora: 650 files analysed (0 without a figure, 0 from the cache), 0 skipped, 0 failed' "$work/err"
rm -rf "$work/many"
check "--remove keeps no cache" bash -c '! "$1" gain -q --remove --cache "$2" "$3" 2> /dev/null' \
  _ "$amplora" "$cache" "$cached/900.flac"

# ---- Clipping ---------------------------------------------------------------------------------
field() { # jsonl line, field
  python3 -c 'import json,sys; v=json.loads(sys.argv[1]).get(sys.argv[2]); print("" if v is None else v)' "$1" "$2"
}
peaks=$work/peaks
mkdir -p "$peaks"
# A quiet tone with a click every second: its gain to -18 LUFS would lift the clicks far past 0.
ff -f lavfi -i "aevalsrc='0.03*sin(2*PI*440*t)+if(lt(mod(t\,1)\,0.002)\,0.9\,0)':s=44100:d=6" \
  -ac 2 -c:a flac "$peaks/clicks.flac"
ff -f lavfi -i "sine=frequency=440:duration=6" -ac 2 -c:a flac "$peaks/calm.flac"
plain=$("$amplora" gain -q "$peaks/clicks.flac")
line=$("$amplora" gain -q --jsonl "$peaks/clicks.flac")
check "a gain that would clip is marked: $line" [ "$(field "$line" clips)" = True ]
check "the plain line says it would clip: $plain" grep -q "would clip" <<< "$plain"
check "without -k the gain is target - loudness" \
  python3 -c "import sys; sys.exit(0 if abs($(field "$line" gain_db) - (-18 - $(field "$line" loudness_lufs))) < 0.006 else 1)"
for limit in -1 -3; do
  line=$("$amplora" gain -q -k --max-peak "$limit" --jsonl "$peaks/clicks.flac")
  after=$(python3 -c "print($(field "$line" true_peak_dbtp) + $(field "$line" gain_db))")
  check "-k --max-peak $limit keeps the peak after the gain at the limit: $after" \
    python3 -c "import sys; sys.exit(0 if $limit - 0.02 <= $after <= $limit + 0.005 else 1)"
  check "-k keeps the gain before protection: $line" [ -n "$(field "$line" gain_unprotected_db)" ]
done
calm=$("$amplora" gain -q -k --jsonl "$peaks/calm.flac")
check "a song with headroom is not marked: $calm" [ "$(field "$calm" clips)" = False ]
check "nor is its gain lowered" [ -z "$(field "$calm" gain_unprotected_db)" ]
"$amplora" gain -q -k --tag "$peaks/clicks.flac" > /dev/null
line=$("$amplora" gain -q -k --jsonl "$peaks/clicks.flac")
written=$(ffprobe -v error -show_entries format_tags=REPLAYGAIN_TRACK_GAIN -of csv=p=0 "$peaks/clicks.flac")
check "the tag carries the protected gain: $written" \
  [ "$written" = "$(python3 -c "print('%.2f dB' % $(field "$line" gain_db))")" ]
album=$("$amplora" gain -q -a -k --jsonl "$peaks")
check "an album with a clipping song is marked, by its peak: $album" \
  [ "$(grep -c '"album_clips":true' <<< "$album")" -eq 2 ]
check "the album gain is lowered for every song" \
  [ "$(grep -c '"album_gain_unprotected_db"' <<< "$album")" -eq 2 ]

# ---- --library: albums per folder, a folder of one song a single, tagged, re-runs skipped --------
library=$work/library
mkdir -p "$library/album" "$library/single"
for frequency in 300 600; do
  ff -f lavfi -i "sine=frequency=$frequency:duration=2" -ac 2 -c:a flac "$library/album/$frequency.flac"
done
ff -f lavfi -i "$tone" -ac 2 -c:a flac "$library/single/song.flac"
out=$("$amplora" gain -q --library --jsonl "$library")
check "a library run tags every song: $out" [ "$(grep -c '"tags":"written"' <<< "$out")" -eq 3 ]
check "an album folder's songs get album gains" \
  [ "$(grep '/album/' <<< "$out" | grep -c album_gain_db)" -eq 2 ]
check "a folder of one song is a single, without album gains" \
  bash -c '! grep "/single/" <<< "$1" | grep -q album_gain_db' _ "$out"
out=$("$amplora" gain -q --library --jsonl "$library")
check "a library's re-run skips every song: $out" \
  [ "$(grep -c '"tags":"skipped (tagged)"' <<< "$out")" -eq 3 ]

# ---- --opus-gain: the header's output gain, which every decoder applies -------------------------
opus=$work/opus
mkdir -p "$opus"
plain_decode_lufs() { # the integrated loudness of a plain decode (FFmpeg applies the header gain)
  ffmpeg -nostdin -hide_banner -i "$1" -af ebur128 -f null - 2>&1 | awk '/^ +I:/ {i = $2} END {print i}'
}
r128_of() { ffprobe -v error -show_entries stream_tags=R128_TRACK_GAIN -of csv=p=0 "$1"; }
for mode in header both; do
  for target in -18 -23; do
    song=$opus/$mode$target.opus
    ff -f lavfi -i "sine=frequency=440:duration=6" -ac 2 -c:a libopus -metadata title=Kept \
      -metadata R128_TRACK_GAIN=-999 "$song"
    "$amplora" gain -q --opus-gain "$mode" --target "$target" --tag "$song" > /dev/null
    lufs=$(plain_decode_lufs "$song")
    check "--opus-gain $mode --target $target: a plain decode measures the target: $lufs" \
      python3 -c "import sys; sys.exit(0 if abs($lufs - ($target)) <= 0.1 else 1)"
    again=$("$amplora" gain -q --opus-gain "$mode" --target "$target" --tag --jsonl "$song")
    check "--opus-gain $mode: a re-run finds nothing to change: $again" grep -q '"tags":"unchanged"' <<< "$again"
    check "--opus-gain $mode keeps the title" [ "$(title_of "$song")" = Kept ]
  done
done
check "--opus-gain header leaves no R128 tag, which would count from the old header" \
  [ -z "$(r128_of "$opus/header-18.opus")" ]
# With the header at the target, R128 tags bring the song from there to -23 LUFS.
check "--opus-gain both sets R128 relative to the new header: $(r128_of "$opus/both-18.opus")" \
  [ "$(r128_of "$opus/both-18.opus")" = -1280 ]

# ---- Albums on every core: fewer albums than workers, each measures its songs at once ----------
cores=$work/cores
for album in one two; do
  mkdir -p "$cores/$album"
  for k in 1 2 3 4; do
    ff -f lavfi -i "sine=frequency=$((200 + 90 * k)):duration=2" -ac 2 -c:a flac "$cores/$album/$k.flac"
  done
done
one=$("$amplora" gain -q -a -j 1 --jsonl "$cores")
many=$("$amplora" gain -q -a -j 8 --jsonl "$cores")
check "-a with more workers than albums gives the same records as one worker" [ "$one" = "$many" ]
check "every song of both albums has its album gain" [ "$(grep -c album_gain_db <<< "$many")" -eq 8 ]

# ---- Tag style: lower-case names, the ID3v2 version ---------------------------------------------
style=$work/style
mkdir -p "$style"
ff -f lavfi -i "$tone" -ac 2 -c:a libmp3lame -id3v2_version 3 -metadata title=Kept "$style/v23.mp3"
ff -f lavfi -i "$tone" -ac 2 -c:a libmp3lame -id3v2_version 0 "$style/bare.mp3"
ff -f lavfi -i "$tone" -ac 2 -c:a aac "$style/song.m4a"
ff -f lavfi -i "$tone" -ac 2 -c:a flac "$style/song.flac"
"$amplora" gain -q -L --tag "$style" > /dev/null
for name in v23.mp3 bare.mp3 song.m4a song.flac; do
  names=$(ffprobe -v error -show_entries format_tags -of compact "$style/$name")
  check "-L writes $name's names in lower case: $names" grep -q "tag:replaygain_track_gain=" <<< "$names"
  check "-L leaves no upper-case name in $name" bash -c '! grep -q "REPLAYGAIN" <<< "$1"' _ "$names"
done
id3_version() { od -An -tu1 -j3 -N1 "$1" | tr -d ' '; }
check "the song's ID3v2.3 tag stays 2.3" [ "$(id3_version "$style/v23.mp3")" = 3 ]
check "a new tag is 2.4" [ "$(id3_version "$style/bare.mp3")" = 4 ]
rm "$style"/*.mp3
ff -f lavfi -i "$tone" -ac 2 -c:a libmp3lame -id3v2_version 3 "$style/v23.mp3"
ff -f lavfi -i "$tone" -ac 2 -c:a libmp3lame -id3v2_version 0 "$style/bare.mp3"
"$amplora" gain -q -I 4 --tag "$style/v23.mp3" > /dev/null
"$amplora" gain -q -I 3 --tag "$style/bare.mp3" > /dev/null
check "-I 4 rewrites a 2.3 tag as 2.4" [ "$(id3_version "$style/v23.mp3")" = 4 ]
check "-I 3 writes a new tag as 2.3" [ "$(id3_version "$style/bare.mp3")" = 3 ]
check "an ID3v2.3 tag's gains read back" [ "$(ffprobe -v error -show_entries format_tags=REPLAYGAIN_TRACK_GAIN -of csv=p=0 "$style/bare.mp3")" != "" ]
"$amplora" gain -q -I 2 "$style" > /dev/null 2>&1
check "-I takes 3 or 4 alone" [ $? -eq 2 ]

# ---- What a run says of songs without a figure or without tags ---------------------------------
small=$work/small
mkdir -p "$small"
ff -f lavfi -i "sine=frequency=1000:duration=0.18" -ac 2 -c:a flac "$small/clap.flac"
ff -f lavfi -i "anullsrc=d=2" -ac 2 -c:a flac "$small/silent.flac"
ff -f lavfi -i "$tone" -c:a aac "$small/adts.aac"
line=$("$amplora" gain -q --jsonl "$small/clap.flac")
check "a clap is too short, not too quiet: $line" [ "$(field "$line" error)" = "shorter than one 400 ms block" ]
line=$("$amplora" gain -q --jsonl "$small/silent.flac")
check "silence is too quiet: $line" [ "$(field "$line" error)" = "too quiet to have a loudness" ]
check "the plain line of a song without loudness says so" \
  grep -q "^no gain	no loudness	" <<< "$("$amplora" gain -q "$small/silent.flac")"
header=$("$amplora" gain -q --csv "$small/adts.aac" | head -1)
for column in peaks_of duration_s measured_s container codec sample_rate channels album_range_lu \
  tag_values tag_reason clips; do
  check "the CSV has $column" grep -q ",$column," <<< ",$header,"
done
stderr=$("$amplora" gain --tag "$small" 2>&1 > /dev/null)
check "a song that cannot be tagged is said on stderr with its reason: $stderr" \
  grep -qF "amplora: $small/adts.aac: not tagged: tags not supported for ADTS streams" <<< "$stderr"
check "the summary counts the tags' outcomes: $stderr" grep -qF "amplora: tags: 1 unsupported" <<< "$stderr"

report_checks
