#!/usr/bin/env bash
# The tool scanning a library: the folder walk, the same report from any number of workers, a
# file that hangs or crashes its worker, and the cache.
# Usage: scan_cli_test.sh AMPLORA FIXTURES_DIR
set -uo pipefail
amplora=$1 fixtures=$2
passed=0 failed=0
pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAILED: $*"; }
expect_same() { # what, expected, actual
  if [[ $2 == "$3" ]]; then pass; else fail "$1"$'\n'"expected:"$'\n'"$2"$'\n'"got:"$'\n'"$3"; fi
}
# The report line of one file scanned alone: what a scan of many must give for it.
alone() { "$amplora" -q -j 1 "$1"; }
work=$(mktemp -d)
trap 'chmod -R u+rwx "$work"; rm -rf "$work"' EXIT
# One line per record: the path below the library, the status and any error.
records() { # root, then jsonl on stdin
  python3 -c '
import json, sys
root = sys.argv[1] + "/"
for line in sys.stdin:
    r = json.loads(line)
    print(" ".join(x for x in (r["file"].replace(root, "", 1), r["status"], r.get("error", "")) if x))
' "$1"
}

# ---- The folder walk ---------------------------------------------------------------------
lib=$work/lib
mkdir -p "$lib/sub/deeper" "$lib/folder.mp3" "$lib/unreadable"
cp "$fixtures/sine30_cbr128_stereo.mp3" "$lib/a.mp3"
cp "$fixtures/sine30_stereo_16.flac" "$lib/B.FLAC"
cp "$fixtures/sine30_stereo_v2.wma" "$lib/sub/c.wma"
cp "$fixtures/sine30_stereo.aac" "$lib/sub/deeper/d.aac"
cp "$fixtures/sine30_cbr128_mono.mp3" "$lib/folder.mp3/e.mp3"
cp "$fixtures/sine30_cbr128_mono.mp3" "$lib/locked.mp3"
echo notes > "$lib/notes.txt"
echo cover > "$lib/cover.jpg"
echo lyrics > "$lib/sub/song.ogg"
mkfifo "$lib/fifo.mp3"
ln -s . "$lib/loop"
ln -s .. "$lib/sub/up"
ln -s "$fixtures/sine30_cbr128_48k.mp3" "$lib/outside.mp3"
chmod 000 "$lib/locked.mp3" "$lib/unreadable"
chmod 755 "$work"
# Root reads any file; the unreadable entries need a plain user to be unreadable. That user
# may not reach the build tree (a checkout in a private folder), so it runs a copy of the tool
# and its codec library from the work folder.
walker=("$amplora")
if [[ $(id -u) -eq 0 ]]; then
  mkdir "$work/tool"
  cp "$amplora" "$work/tool/"
  cp -L "$(dirname "$amplora")/libamplora_codec_ffmpeg.so" "$work/tool/"
  walker=(setpriv --reuid=65534 --regid=65534 --clear-groups "$work/tool/$(basename "$amplora")")
fi
# Byte order of names (upper case first); a folder named like a song is walked; the FIFO, the
# symbolic links (a loop, one up, one out of the library) and other names are skipped.
expected='B.FLAC ok
a.mp3 ok
folder.mp3/e.mp3 ok
locked.mp3 error Permission denied
sub/c.wma ok
sub/deeper/d.aac ok
unreadable error Permission denied'
out=$(timeout 60 "${walker[@]}" --jsonl -j 2 "$lib" 2> "$work/err")
status=$?
expect_same "the walk of the library" "$expected" "$(records "$lib" <<< "$out")"
[[ $status -eq 1 ]] && pass || fail "walk: status $status, not 1"
grep -q "^amplora: 5 files analysed (0 without a figure, 0 from the cache), 7 skipped, 2 failed, in " "$work/err" &&
  pass || fail "walk summary: $(cat "$work/err")"
grep -q "^amplora: $lib/locked.mp3: Permission denied$" "$work/err" && pass || fail "the unreadable file is not reported"
chmod 644 "$lib/locked.mp3"
chmod 755 "$lib/unreadable"

# ---- Any number of workers, the same bytes ---------------------------------------------------
# The fixtures hold files that give figures, files that give 0 and files that are not songs.
# The first file, a FIFO, has no writer for a while: with 4 workers the rest finish first.
mkfifo "$work/late.mp3"
late_scan() { # amplora args...
  (sleep 0.2; timeout 10 cat "$fixtures/sine30_cbr128_stereo.mp3" > "$work/late.mp3") 2> /dev/null &
  "$amplora" -q "$@" "$work/late.mp3" "$fixtures"
  wait
}
for format in "" --json --jsonl --csv; do
  one=$(late_scan $format -j 1)
  many=$(late_scan $format -j 4)
  [[ -n $one && $one == "$many" ]] && pass || fail "-j 4 and -j 1 differ with '${format:-lines}'"
done
flac_figure=$(alone "$lib/B.FLAC" | cut -f1)
[[ $("$amplora" -q --csv -j 3 "$fixtures/empty.mp3" "$lib/B.FLAC") == \
   'file,loudness,format,status,error
"'"$fixtures"'/empty.mp3","0","mp3","no-figure","no frame measured"
"'"$lib"'/B.FLAC","'"$flac_figure"'","flac","ok",""' && $flac_figure -gt 0 ]] && pass || fail "csv records"

# ---- Usage errors: status 2, and nothing scanned ------------------------------------------
for args in "-j 0 $lib" "-j x $lib" "--timeout 0 $lib" "--timeout -1 $lib" "--bogus $lib" "--cache" ""; do
  out=$("$amplora" $args 2> /dev/null)
  status=$?
  [[ $status -eq 2 && $out != *$'\t'* ]] && pass || fail "'amplora $args': status $status"
done

# ---- The progress line: on a terminal, unless --quiet -------------------------------------
on_tty=$(script -qec "'$amplora' -j 2 '$fixtures' > /dev/null" /dev/null)
[[ $on_tty == *$'\r\e[K'*" files  "*" files/s  "*" elapsed  "*" left  "*"amplora: "*" analysed"* ]] &&
  pass || fail "no progress line on a terminal: $(cat -v <<< "$on_tty")"
[[ -z $(script -qec "'$amplora' -q -j 2 '$fixtures' > /dev/null" /dev/null) ]] && pass || fail "--quiet is not quiet"
[[ $("$amplora" -j 2 "$fixtures" 2>&1 > /dev/null) != *files/s* ]] && pass || fail "a progress line off a terminal"

# ---- A file that hangs or crashes its worker costs that file only --------------------------
mkfifo "$work/hang.mp3"
out=$("$amplora" -j 2 --timeout 1 "$lib/B.FLAC" "$work/hang.mp3" "$lib/a.mp3" "$lib/sub/c.wma" 2> "$work/err")
status=$?
expect_same "a hanging file times out alone" "$(alone "$lib/B.FLAC")
0	$work/hang.mp3
$(alone "$lib/a.mp3")
$(alone "$lib/sub/c.wma")" "$out"
[[ $status -eq 1 ]] && grep -q "^amplora: $work/hang.mp3: timed out after 1 s$" "$work/err" &&
  pass || fail "timeout: status $status, stderr $(cat "$work/err")"
# One worker, stuck on the FIFO, is killed; a new one analyses the next file.
"$amplora" -q --jsonl -j 1 --timeout 60 "$work/hang.mp3" "$lib/a.mp3" > "$work/out" 2> "$work/err" &
scan=$!
worker=""
for _ in $(seq 100); do worker=$(pgrep -P "$scan") && break; sleep 0.05; done
sleep 0.2
[[ -n $worker ]] && kill -KILL "$worker"
wait "$scan"
status=$?
expect_same "a crashed worker costs its file" "hang.mp3 error the analysis crashed (signal 9, Killed)
a.mp3 ok" "$(records "$work" < "$work/out" | sed "s|^lib/||")"
[[ $status -eq 1 ]] && pass || fail "crash: status $status"

# ---- The cache -----------------------------------------------------------------------------
cache=$work/cache.jsonl
songs=$work/songs
mkdir "$songs"
cp "$fixtures/sine30_cbr128_stereo.mp3" "$songs/1.mp3"
cp "$fixtures/sine30_stereo_16.flac" "$songs/2.flac"
cp "$fixtures/empty.aac" "$songs/3.aac"
summary() { sed -n 's/^amplora: .*(\(.*\)), .*/\1/p' "$work/err"; }
first=$("$amplora" --cache "$cache" "$songs" 2> "$work/err")
[[ $(wc -l < "$cache") -eq 3 ]] && pass || fail "the cache does not hold 3 records: $(cat "$cache")"
again=$("$amplora" --cache "$cache" "$songs" 2> "$work/err")
[[ $again == "$first" && $(summary) == "1 without a figure, 3 from the cache" ]] && pass || fail "rerun: $(summary)"
# A record of an unchanged file is used as it is, so a changed figure in it shows.
sed -i 's|\("file": "'"$songs"'/2.flac".*"loudness": \)[0-9]*|\199|' "$cache"
[[ $("$amplora" --cache "$cache" "$songs/2.flac" 2> /dev/null) == "99	$songs/2.flac" ]] && pass ||
  fail "the cached record is not reused"
# A new modification time, or a new size with the old time, and the file is analysed again.
touch -d '2001-01-01 00:00:00' "$songs/2.flac"
cp "$fixtures/sine30_cbr320_stereo.mp3" "$songs/1.mp3.new"
touch -r "$songs/1.mp3" "$songs/1.mp3.new"
mv "$songs/1.mp3.new" "$songs/1.mp3"
out=$("$amplora" --cache "$cache" "$songs" 2> "$work/err")
expect_same "changed files are analysed again" "$(alone "$songs/1.mp3")
$(alone "$songs/2.flac")
0	$songs/3.aac" "$out"
[[ $(summary) == "1 without a figure, 1 from the cache" ]] && pass || fail "changed files: $(summary)"
# Damaged lines are ignored with a warning: not JSON, a status at odds with its figure, a
# nested value, and a last line torn in the middle. The next record starts a line of its own.
{
  echo 'not json at all'
  echo '{"file": "'"$songs"'/2.flac", "size": 1, "mtime_ns": 1, "loudness": 0, "format": "flac", "status": "ok"}'
  echo '{"file": {"nested": 1}, "size": 1, "mtime_ns": 1, "loudness": 5, "format": "mp3", "status": "ok"}'
  printf '{"file": "%s/2.flac", "size": 48' "$songs"
} >> "$cache"
cp "$fixtures/sine30_cbr128_mono.mp3" "$songs/4.mp3"
out=$("$amplora" --cache "$cache" "$songs" 2> "$work/err")
grep -q "^amplora: cache $cache: ignored 4 damaged lines (the first is line [0-9]*)$" "$work/err" &&
  pass || fail "damaged lines: $(cat "$work/err")"
[[ $(summary) == "1 without a figure, 3 from the cache" && $(tail -1 <<< "$out") == "$(alone "$songs/4.mp3")" ]] &&
  pass || fail "after damaged lines: $(summary), $out"
[[ $(tail -1 "$cache") == '{"file": "'"$songs"'/4.mp3", '* ]] && pass || fail "the record after a torn line: $(tail -2 "$cache")"
# A cache named like a song is refused before anything is written.
cp "$songs/1.mp3" "$work/keep.mp3"
"$amplora" -q --cache "$work/keep.mp3" "$songs" > /dev/null 2>&1
[[ $? -eq 2 ]] && cmp -s "$songs/1.mp3" "$work/keep.mp3" && pass || fail "a song used as the cache"
# Two runs on one cache at once: every line stays whole.
rm "$cache"
"$amplora" -q -j 2 --cache "$cache" "$fixtures" > /dev/null &
"$amplora" -q -j 2 --cache "$cache" "$fixtures" "$songs" > /dev/null
wait
python3 -c '
import json, sys
lines = open(sys.argv[1]).read().split("\n")
assert lines[-1] == "", "no line feed at the end"
files = {json.loads(l)["file"] for l in lines[:-1]}
assert len(files) >= 30, len(files)
' "$cache" && pass || fail "two runs at once damaged the cache"

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
