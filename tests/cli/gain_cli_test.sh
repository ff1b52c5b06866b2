#!/usr/bin/env bash
# amplora gain as a person runs it: figures of songs of known level in every container, album
# gain, the reports, the sampled mode, dry runs and tags, and a damaged song failing alone.
# Usage: gain_cli_test.sh AMPLORA
set -uo pipefail
amplora=$1
source "$(dirname "$0")/checks.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
# A stereo 1 kHz sine at LEVEL dBFS in each channel measures LEVEL LUFS (BS.1770's reference;
# the K-filter's 1 kHz response puts it 0.01 LU above). Lossy codecs move the level a little
# (libmp3lame's output of this sine is 0.25 dB lower, as ffmpeg's ebur128 filter measures too).
sine() { # seconds level-dBFS
  echo "aevalsrc=pow(10\,$2/20)*sin(2*PI*1000*t)|pow(10\,$2/20)*sin(2*PI*1000*t):s=44100:d=$1"
}
# jq and awk rather than a Python per check: this test makes about a hundred of them.
field() { # jsonl line, field
  jq -r --arg name "$2" 'if .[$name] == null then "" else .[$name] end' <<< "$1"
}
near() { # value expected tolerance
  awk -v v="$1" -v e="$2" -v t="$3" \
    'BEGIN { if (v !~ /^-?[0-9.]+([eE][-+]?[0-9]+)?$/) exit 1; d = v - e; exit !(d <= t && -d <= t) }'
}
holds() { # arithmetic comparison of numbers, as awk reads it
  awk "BEGIN { exit !($1) }"
}

# ---- Every container FFmpeg reads, with its codec's tolerance on the level ------------------
songs=$work/songs
mkdir -p "$songs"
while read -r name tolerance args; do
  # shellcheck disable=SC2086
  ff -f lavfi -i "$(sine 4 -20)" $args "$songs/$name"
  line=$("$amplora" gain -q --jsonl "$songs/$name")
  check "$name is measured: $line" [ "$(field "$line" status)" = ok ]
  lufs=$(field "$line" loudness_lufs)
  check "$name measures -20 LUFS within $tolerance: $lufs" near "$lufs" -20 "$tolerance"
  gain=$(field "$line" gain_db)
  check "$name's gain brings it to -18 LUFS: $gain" near "$gain" "$(awk "BEGIN { print -18 - ($lufs) }")" 0.006
  check "$name's true peak is no less than its sample peak" \
    holds "$(field "$line" true_peak) >= $(field "$line" sample_peak)"
  check "$name's sample peak is that of a -20 dBFS sine" near "$(field "$line" sample_peak_dbfs)" -20 0.5
done <<'SONGS'
song.mp3 0.3 -c:a libmp3lame -b:a 192k
song.aac 0.1 -c:a aac -b:a 160k
song.m4a 0.1 -c:a aac -b:a 160k
alac.m4a 0.02 -c:a alac
song.flac 0.02 -c:a flac
song.ogg 0.1 -c:a libvorbis -q:a 6
song.opus 0.1 -c:a libopus -b:a 128k
song.wma 0.1 -c:a wmav2 -b:a 160k
song.wav 0.02 -c:a pcm_s16le
song.aiff 0.02 -c:a pcm_s16be
SONGS

# --target moves the gain, not the loudness.
line=$("$amplora" gain -q --jsonl --target -23 "$songs/song.flac")
check "--target -23 gives -3 dB on a -20 LUFS song: $line" near "$(field "$line" gain_db)" -3 0.02

# ---- Reports: the same records in every format, from any number of workers -----------------
one=$("$amplora" gain -q -j 1 --jsonl "$songs")
four=$("$amplora" gain -q -j 4 --jsonl "$songs")
check "the report is the same from one worker and from four" [ "$one" = "$four" ]
check "the folder gives one record per song" [ "$(wc -l <<< "$one")" -eq 10 ]
check "the JSON report is one array of the same records" python3 -c '
import json, sys
array = json.loads(sys.argv[1]); lines = [json.loads(l) for l in sys.argv[2].splitlines()]
sys.exit(0 if array == lines else 1)' "$("$amplora" gain -q --json "$songs")" "$one"
check "the CSV report has a header and a row per song with the same loudness" python3 -c '
import csv, io, json, sys
rows = list(csv.DictReader(io.StringIO(sys.argv[1])))
lines = [json.loads(l) for l in sys.argv[2].splitlines()]
ok = len(rows) == len(lines) and all(
    r["file"] == l["file"] and float(r["loudness_lufs"]) == l["loudness_lufs"] for r, l in zip(rows, lines))
sys.exit(0 if ok else 1)' "$("$amplora" gain -q --csv "$songs")" "$one"
plain=$("$amplora" gain -q "$songs/song.flac")
check "a plain line gives gain, loudness, true peak and the path: $plain" \
  grep -qE '^\+[0-9]\.[0-9]{2} dB	-[0-9]+\.[0-9]{2} LUFS	-[0-9.]+ dBTP	.*/song\.flac$' <<< "$plain"

# ---- The cache keeps songs measured alone, and their gains follow the target of each run ------
cache=$work/gain-cache.jsonl
first=$("$amplora" gain -q --jsonl --cache "$cache" "$songs/song.flac")
again=$("$amplora" gain -q --jsonl --target -23 --cache "$cache" "$songs/song.flac")
check "a cached measurement answers again, with the gain of the new target" \
  near "$(field "$again" gain_db)" "$(awk "BEGIN { print $(field "$first" gain_db) - 5 }")" 0.006
check "...and the loudness the measurement gave" [ "$(field "$again" loudness_lufs)" = "$(field "$first" loudness_lufs)" ]
"$amplora" -q --cache "$cache" "$songs/song.flac" > /dev/null
"$amplora" gain -q --fast --cache "$cache" "$songs/song.flac" > /dev/null
records_of() { grep -c "\"command\":\"$1\"" "$cache"; }
check "the loudness figure keeps a record of its own" [ "$(records_of 'loudness')" -eq 1 ]
check "a full measurement keeps one" [ "$(records_of 'gain","mode":"full')" -eq 1 ]
check "and --fast one of its own" [ "$(records_of 'gain","mode":"fast')" -eq 1 ]
"$amplora" gain -q --album --cache "$cache" "$songs" > /dev/null 2>&1
check "an album measurement keeps records of its own" [ "$(records_of 'gain","mode":"album')" -ge 1 ]
check "...and a gain record no figure of the loudness command's" \
  [ "$(grep '"command":"gain"' "$cache" | grep -c '"loudness":')" -eq 0 ]

# ---- Albums ---------------------------------------------------------------------------------
album=$work/album
mkdir -p "$album/quiet" "$album/loud"
ff -f lavfi -i "$(sine 4 -30)" -c:a flac "$album/quiet/a.flac"
ff -f lavfi -i "$(sine 4 -20)" -c:a flac "$album/loud/b.flac"
ff -f lavfi -i "$(sine 4 -20)" -c:a flac "$album/loud/c.flac"
records=$("$amplora" gain -q -a --jsonl "$album")
# The walk's order: loud/b, loud/c, quiet/a.
a=$(sed -n 3p <<< "$records") b=$(sed -n 1p <<< "$records")
check "a folder of one song is its own album" near "$(field "$a" album_loudness_lufs)" -30 0.02
check "two songs of one level are an album of that level" near "$(field "$b" album_loudness_lufs)" -20 0.02
everything=$("$amplora" gain -q --album-of-args --jsonl "$album/quiet" "$album/loud")
lufs=$(field "$(head -1 <<< "$everything")" album_loudness_lufs)
check "every song given is one album, between its songs' levels: $lufs" near "$lufs" -21.5 1.4
check "every song of that album has the same album gain" \
  [ "$(python3 -c 'import json,sys; print(len({json.loads(l)["album_gain_db"] for l in sys.stdin}))' <<< "$everything")" -eq 1 ]
check "the album peak is the largest peak" [ "$(field "$(head -1 <<< "$everything")" album_peak)" = \
  "$(field "$(tail -1 <<< "$everything")" true_peak)" ]
"$amplora" gain -q --album --album-of-args "$album" > /dev/null 2>&1
check "--album and --album-of-args exclude each other" [ $? -eq 2 ]

# ---- The sampled mode -----------------------------------------------------------------------
# Long enough for --fast to sample it (its first windows are an eighth of the song, and it
# cuts a song into eight parts at least).
ff -f lavfi -i "$(sine 100 -20)" -c:a libmp3lame -b:a 128k "$work/long.mp3"
line=$("$amplora" gain -q --fast --jsonl "$work/long.mp3")
check "--fast marks its figures as estimates" [ "$(field "$line" estimated)" = true ]
check "--fast says its peaks are the windows'" [ "$(field "$line" peaks_of)" = "sampled windows" ]
check "--fast measures less than the song" \
  holds "$(field "$line" measured_s) < $(field "$line" duration_s) / 3"
full=$("$amplora" gain -q --jsonl "$work/long.mp3")
check "--fast estimates a steady song's level as the full measurement has it" \
  near "$(field "$line" loudness_lufs)" "$(field "$full" loudness_lufs)" 0.2
"$amplora" gain -q --fast --tag "$work/long.mp3" > /dev/null 2>&1
check "--fast refuses to tag" [ $? -eq 2 ]

# ---- Nothing is written without --tag, and nothing by --dry-run -----------------------------
listing() { find "$songs" -printf '%p %s %m %T@\n' | sort && md5sum "$songs"/*; }
before=$(listing)
"$amplora" gain -q "$songs" > /dev/null
"$amplora" gain -q --dry-run --jsonl "$songs" > "$work/dry.jsonl"
after=$(listing)
check "analysis and --dry-run change no file and leave none behind" [ "$before" = "$after" ]
check "--dry-run says what it would write" grep -q '"tags": *"dry-run"' "$work/dry.jsonl"

# ---- A damaged song and a folder's other files -----------------------------------------------
bad=$work/bad
mkdir -p "$bad"
cp "$songs/song.flac" "$bad/good.flac"
head -c 20000 /dev/urandom > "$bad/noise.mp3"
echo notes > "$bad/notes.txt"
out=$("$amplora" gain -q --jsonl "$bad" 2> "$work/err")
status=$?
check "a damaged song fails alone, with its reason on stderr" grep -q 'noise.mp3' "$work/err"
check "...its record is an error and the good song's is ok" [ "$(python3 -c '
import json,sys
print(" ".join(json.loads(l)["status"] for l in sys.stdin))' <<< "$out")" = "ok error" ]
check "...and the run exits 1" [ "$status" -eq 1 ]

report_checks
