#!/usr/bin/env bash
# The tool scanning a library: the folder walk, the same report from any number of workers, the
# cache, files named on the command line, reports of names that are not UTF-8, a deep tree.
# (Workers stopped from outside: scan_worker_cli_test.py.)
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
grep -q "^amplora: 5 files analysed (0 without a figure, 0 from the cache), 7 skipped (3 symbolic link, 1 .jpg, 1 .ogg, 1 .txt, 1 FIFO), 2 failed, in " "$work/err" &&
  pass || fail "walk summary: $(cat "$work/err")"
grep -q "^amplora: $lib/locked.mp3: Permission denied$" "$work/err" && pass || fail "the unreadable file is not reported"
chmod 644 "$lib/locked.mp3"
chmod 755 "$lib/unreadable"

# ---- Any number of workers, the same bytes ---------------------------------------------------
# The fixtures hold files that give figures, files that give 0 and files that are not songs.
for format in "" --json --jsonl --csv; do
  one=$("$amplora" -q $format -j 1 "$fixtures")
  many=$("$amplora" -q $format -j 4 "$fixtures")
  [[ -n $one && $one == "$many" ]] && pass || fail "-j 4 and -j 1 differ with '${format:-lines}'"
done
# A list whose biggest file comes last: several workers take it first, the report keeps the
# list's order.
ls -S "$fixtures" | grep -E '\.(mp3|aac|flac|wma)$' | tac | sed "s|^|$fixtures/|" > "$work/smallest_first"
for format in "" --jsonl; do
  one=$("$amplora" -q $format -j 1 --files-from "$work/smallest_first")
  many=$("$amplora" -q $format -j 3 --files-from "$work/smallest_first")
  [[ -n $one && $one == "$many" ]] && pass || fail "a big file last: -j 3 and -j 1 differ with '${format:-lines}'"
done
flac_figure=$(alone "$lib/B.FLAC" | cut -f1)
[[ $("$amplora" -q --csv -j 3 "$fixtures/empty.mp3" "$lib/B.FLAC") == \
   'file,loudness,format,status,error,file_hex
"'"$fixtures"'/empty.mp3","0","mp3","no-figure","not an MP3 file (no MP3 frame header found)",""
"'"$lib"'/B.FLAC","'"$flac_figure"'","flac","ok","",""' && $flac_figure -gt 0 ]] && pass || fail "csv records"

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

# ---- The cache -----------------------------------------------------------------------------
cache=$work/cache.jsonl
songs=$work/songs
mkdir "$songs"
cp "$fixtures/sine30_cbr128_stereo.mp3" "$songs/1.mp3"
cp "$fixtures/sine30_stereo_16.flac" "$songs/2.flac"
cp "$fixtures/empty.aac" "$songs/3.aac"
summary() { sed -n 's/^amplora: .*(\(.*\)), .*/\1/p' "$work/err"; }
first=$("$amplora" --cache "$cache" "$songs" 2> "$work/err")
[[ $(wc -l < "$cache") -eq 4 && $(head -1 "$cache") == '{"cache":"amplora","version":1}' ]] && pass ||
  fail "the cache does not hold its first line and 3 records: $(cat "$cache")"
again=$("$amplora" --cache "$cache" "$songs" 2> "$work/err")
[[ $again == "$first" && $(summary) == "1 without a figure, 3 from the cache" ]] && pass || fail "rerun: $(summary)"
# A record of an unchanged file is used as it is, so a changed figure in it shows.
sed -i 's|\("file":"'"$songs"'/2.flac".*"loudness":\)[0-9]*|\199|' "$cache"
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
[[ $(tail -1 "$cache") == '{"file":"'"$songs"'/4.mp3",'* ]] && pass || fail "the record after a torn line: $(tail -2 "$cache")"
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
assert json.loads(lines[0]) == {"cache": "amplora", "version": 1}, lines[0]
files = {json.loads(l)["file"] for l in lines[1:-1]}
assert len(files) >= 30, len(files)
' "$cache" && pass || fail "two runs at once damaged the cache"

# The same files through another path, relative or through a link, are the same records.
ln -s "$songs" "$work/link"
(cd "$work" && "$amplora" --cache cache.jsonl link/../songs/1.mp3 link/2.flac 2> "$work/err" > /dev/null)
[[ $(summary) == "0 without a figure, 2 from the cache" ]] && pass || fail "canonical key: $(cat "$work/err")"
# A figure no analysis gives is a damaged line, never a result.
cp "$cache" "$work/impossible.jsonl"
sed -i 's|\("file":"'"$songs"'/2.flac".*"loudness":\)[0-9]*|\1999|' "$work/impossible.jsonl"
out=$("$amplora" --cache "$work/impossible.jsonl" "$songs/2.flac" 2> "$work/err")
[[ $out == "$(alone "$songs/2.flac")" ]] && grep -q "damaged line" "$work/err" && pass ||
  fail "the impossible figure: $out $(cat "$work/err")"
# What is no cache of this tool is refused and left as it is: a device, a FIFO, a folder, a
# file of another kind, a cache of the format before the first line.
mkfifo "$work/cache.fifo"
printf '<svg/>\n' > "$work/song.svg"
sed 1d "$cache" > "$work/old.jsonl"
for target in /dev/zero "$work/cache.fifo" "$work" "$work/song.svg" "$work/old.jsonl"; do
  snapshot() { [[ -f $target ]] && md5sum < "$target"; }
  before=$(snapshot)
  out=$(timeout 10 "$amplora" -q --cache "$target" "$songs" 2> "$work/err")
  status=$?
  after=$(snapshot)
  [[ $status -eq 2 && -z $out && $before == "$after" && $(cat "$work/err") == "amplora: cache $target: "* ]] &&
    pass || fail "--cache $target: status $status, $(cat "$work/err")"
done
svg=$(cat "$work/song.svg")
[[ $svg == "<svg/>" ]] && pass || fail "the svg was written to"

# ---- Files named on the command line, and a scan without songs ----------------------------
mkfifo "$work/named.mp3"
printf 'x' > "$work/notes.m4a"
start=$SECONDS
out=$(timeout 20 "$amplora" "$work/named.mp3" "$work/notes.m4a" "$work/missing.mp3" "$fixtures/empty.mp3" 2> "$work/err")
status=$?
expect_same "named files that fail" "error	$work/named.mp3
error	$work/notes.m4a
error	$work/missing.mp3
0	$fixtures/empty.mp3" "$out"
[[ $status -eq 1 && $((SECONDS - start)) -lt 10 ]] &&
  grep -q "^amplora: $work/named.mp3: not a regular file$" "$work/err" &&
  grep -q "^amplora: $work/notes.m4a: not a supported format (MP3, AAC, FLAC, WMA)$" "$work/err" &&
  pass || fail "named files: status $status, $(cat "$work/err")"
mkdir "$work/empty" "$work/nosongs"
echo a > "$work/nosongs/a.ogg"
echo b > "$work/nosongs/b.opus"
for folder in empty nosongs; do
  out=$("$amplora" --jsonl "$work/$folder" 2> "$work/err")
  status=$?
  [[ $status -eq 1 && -z $out && $(cat "$work/err") == "amplora: no song found"* ]] && pass ||
    fail "a scan of $folder: status $status, '$out', $(cat "$work/err")"
done
[[ $(cat "$work/err") == "amplora: no song found: 2 skipped (1 .ogg, 1 .opus)" ]] && pass || fail "no song: $(cat "$work/err")"
[[ $("$amplora" --json "$work/empty" 2> /dev/null) == "[]" ]] && pass || fail "no song: the JSON report is not an empty array"
"$amplora" --verbose "$work/nosongs" > /dev/null 2> "$work/err"
grep -qx "amplora: skipped $work/nosongs/b.opus (.opus)" "$work/err" &&
  pass || fail "--verbose does not list the skipped files"

# ---- A deep tree: the walk holds few folders open and its memory grows with the depth only ---
# 20,000 levels, a song at level 10 and at level 100, and the depth limit reported once. A
# folder is expanded where its name falls, so the deepest entries come first.
python3 - "$work/deep" "$fixtures/sine30_stereo_16.flac" << 'PY'
import os, shutil, sys
root, song = sys.argv[1], sys.argv[2]
os.mkdir(root)
fd = os.open(root, os.O_RDONLY)
for level in range(1, 20001):
    os.mkdir("d", dir_fd=fd)
    child = os.open("d", os.O_RDONLY, dir_fd=fd)
    os.close(fd)
    fd = child
    if level in (10, 100):
        with open(os.open("s.flac", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd), "wb") as out:
            out.write(open(song, "rb").read())
os.close(fd)
PY
deep_records() { # the records of the deep scan: depth of each path, status, error
  python3 -c '
import json, sys
for line in sys.stdin:
    r = json.loads(line)
    print(r["file"].count("/d"), r["status"], r.get("error", ""))'
}
# The peak memory of the scan is kept beside its records: at 20,000 levels, a walk that held a
# path per level would take about 700 MB (28 MB here, under 200 MB with the sanitizers).
peak_kib() { # command... (its stdout and status pass through; the peak KiB goes to $work/peak)
  python3 -c '
import resource, subprocess, sys
status = subprocess.call(sys.argv[2:])
open(sys.argv[1], "w").write(str(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))
sys.exit(status)' "$work/peak" "$@"
}
out=$(cd "$work" && ulimit -n 64 && peak_kib timeout 120 "$amplora" -q --jsonl -j 2 deep 2> "$work/err")
status=$?
[[ $(cat "$work/peak") -lt 450000 ]] && pass || fail "the deep walk took $(cat "$work/peak") KiB"
expect_same "the deep tree" "4097 error nested more than 4096 folders deep; not walked
100 ok 
10 ok " "$(deep_records <<< "$out")"
[[ $status -eq 1 ]] && pass || fail "deep tree: status $status, $(head -c 300 "$work/err")"
# From a folder deep in the tree: the limit counts from the folder given.
out=$(cd "$work/deep/$(printf 'd/%.0s' $(seq 50))" && ulimit -n 64 && timeout 60 "$amplora" -q --jsonl . 2> "$work/err")
[[ $? -eq 1 && $(deep_records <<< "$out") == "4097 error nested more than 4096 folders deep; not walked
50 ok " ]] && pass || fail "the deep tree from level 50: $(deep_records <<< "$out")"
rm -rf "$work/deep"

# ---- Names that are not UTF-8 or hold control bytes ----------------------------------------
# Every report is strict UTF-8 that a JSON or CSV reader takes, and every path comes back
# exactly: from "file", or from its bytes in "file_hex"; from a plain line, by its \xHH escapes.
names=$work/names
mkdir "$names"
python3 - "$names" "$fixtures/sine30_stereo_16.flac" << 'PY'
import os, shutil, sys
folder, song = os.fsencode(sys.argv[1]), sys.argv[2]
for name in [b"caf\xc3\xa9.flac", b"\xff\xfe.flac", b"esc\x1b[31m.flac", b"tab\tand\nline.flac",
             b"surrogate \xed\xa0\x80.flac", b"overlong \xc0\xaf.flac", b'quote" comma,.flac',
             b"back\\slash\x7f.flac", b"cut \xe2\x99.flac"]:
    shutil.copyfile(song, os.path.join(folder, name))
PY
for format in --json --jsonl --csv ""; do
  "$amplora" -q $format "$names" > "$work/report" 2> /dev/null
  python3 - "$names" "$work/report" "${format:-plain}" << 'PY' && pass || fail "the ${format:-plain} report of odd names"
import csv, io, json, os, re, sys
folder, report, kind = os.fsencode(sys.argv[1]), sys.argv[2], sys.argv[3]
expected = sorted(os.path.join(folder, n) for n in os.listdir(folder))
text = open(report, "rb").read().decode("utf-8")  # strict
def exact(record):
    if "file_hex" in record and record["file_hex"]:
        return bytes.fromhex(record["file_hex"])
    return record["file"].encode("utf-8")
if kind == "--json":
    records = json.loads(text)
elif kind == "--jsonl":
    records = [json.loads(line) for line in text.splitlines()]
elif kind == "--csv":
    records = list(csv.DictReader(io.StringIO(text, newline="")))
else:
    records = []
    for line in text.split("\n")[:-1]:
        figure, path = line.split("\t")
        assert not re.search("[\x00-\x1f\x7f]", path), path
        raw = re.sub(rb"\\x([0-9a-f]{2})", lambda m: bytes([int(m.group(1), 16)]), path.encode())
        records.append({"file_hex": raw.hex(), "loudness": figure})
paths = sorted(exact(r) for r in records)
assert paths == expected, (paths, expected)
assert all(str(r["loudness"]) == "140" for r in records), records
PY
done
# Error lines on stderr hold no raw control byte either.
"$amplora" "$names/esc"$'\e'"[31m.mp3" > /dev/null 2> "$work/err"
[[ $(cat "$work/err") == "amplora: $names/esc\\x1b[31m.mp3: No such file or directory"* ]] && pass ||
  fail "the error line of a name with ESC: $(cat -v "$work/err")"

# ---- Files past 2 GiB and 4 GiB: the tool keeps their whole size -----------------------------
# Sparse: a WMA song followed by a hole. What the library makes of such a file is its own
# matter (its ASF header says where the packets end, so the hole is never read, where a FLAC
# or ADTS song would be searched to the end for frames); the walk and the cache must hold the
# size exactly, at either width of the build.
rm -f "$cache"
big=()
for size in $((2**31 + 1000)) $((2**32 + 1000)); do
  cp "$fixtures/sine30_stereo_v2.wma" "$work/big$size.wma"
  truncate -s "$size" "$work/big$size.wma"
  big+=("$work/big$size.wma")
done
"$amplora" -q --jsonl --cache "$cache" "${big[@]}" > "$work/out" 2> "$work/err"
python3 - "$(realpath "$amplora")" "$cache" "$work/out" "${big[@]}" << 'PY' && pass || fail "sizes past 2 GiB: $(cat "$work/err")"
import json, os, sys
tool, cache, out, paths = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
elf32 = open(tool, "rb").read(5)[4] == 1
records = [json.loads(line) for line in open(out)]
# A 32-bit build of the library opens files with 32-bit offsets, and says so; its failures are
# not cached. Every file it could open keeps its whole size.
opened = [r["file"] for r in records if r["status"] != "error"]
assert all(r.get("error") == "Value too large for defined data type"
           for r in records if r["status"] == "error"), records
assert opened or elf32, records
kept = {r["file"]: r["size"] for r in map(json.loads, open(cache).read().splitlines()[1:])}
assert kept == {os.path.realpath(p): os.stat(p).st_size for p in opened}, kept
PY
rm -f "${big[@]}"

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
