#!/usr/bin/env bash
# The cache as outside input: hostile records beside a song's true ones change no report of
# either command in any form and crash nothing (the sanitized pass runs this too); they are
# ignored and counted, as lines of a JSON-lines cache and as rows of an SQLite one. An SQLite
# cache exports to the JSON lines it imported, byte for byte, gives the same reports, is shared
# by two runs at once and survives a run killed mid-scan; another program's database is
# refused unwritten. A cache named through a symbolic link is refused, and nothing is made
# where the link points.
# Usage: cache_cli_test.sh AMPLORA FIXTURES_DIR
set -uo pipefail
amplora=$1 fixtures=$2
source "$(dirname "$0")/checks.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/songs"
song=$work/songs/a.flac
cp "$fixtures/sine30_stereo_16.flac" "$song"
clean=$work/clean.jsonl
"$amplora" -q --cache "$clean" "$song" > /dev/null
"$amplora" gain -q --cache "$clean" "$song" > /dev/null
"$amplora" gain -q --fast --cache "$clean" "$song" > /dev/null

# Each true record, then hostile ones for the same file, size and time, so that any of them
# that were taken would answer in its place.
hostile=$work/hostile.jsonl
python3 - "$clean" "$hostile" << 'PY'
import json, sys
lines = open(sys.argv[1]).read().splitlines()
header, records = lines[0], [json.loads(l) for l in lines[1:]]
out = [header] + lines[1:]
def add(record): out.append(json.dumps(record, separators=(",", ":")))
for r in records:
    deep = json.dumps(r, separators=(",", ":"))[:-1]
    out.append(deep + ',"detail":' + "[" * 100000 + "]" * 100000 + "}")
    out.append(deep + ',"x":"' + "y" * (10 << 20) + '"}')  # a 10 MB line
    add({**r, "loudness": 99999}); add({**r, "size": "1"}); add({**r, "other": 1})
    add({k: v for k, v in r.items() if k != "status"})
    if r.get("command") != "gain":
        add({**r, "loudness": 0, "status": "no-figure", "reason": "forged"})
        continue
    d = r["detail"]
    for change in ({"estimated": "yes"}, {"tags": 5}, {"tags": "written"},
                   {"file": "/etc/passwd"}, {"status": "error"}, {"loudness_lufs": 1e300},
                   {"channels": -2}, {"codec": ["a"]}, {"peaks_of": 1}):
        add({**r, "detail": {**d, **change}})
    add({**r, "detail": {}})
    add({**r, "detail": {k: v for k, v in d.items() if k != "loudness_lufs"}})
    add({**r, "detail": {**d, "gain_db": -8.5}})  # a gain worked out for some target
    add({**r, "loudness": 0})
open(sys.argv[2], "w").write("\n".join(out) + "\n")
PY
damaged=$(($(wc -l < "$hostile") - $(wc -l < "$clean")))
long=3

for command in "" "gain" "gain --fast"; do
  for form in "" --json --jsonl --csv; do
    what="${command:-loudness} ${form:-plain}"
    # shellcheck disable=SC2086
    expected=$("$amplora" $command $form --cache "$clean" "$song" 2> /dev/null)
    cp "$hostile" "$work/cache.jsonl"
    # shellcheck disable=SC2086
    out=$("$amplora" $command $form --cache "$work/cache.jsonl" "$song" 2> "$work/err")
    status=$?
    check "$what: status $status, the same report as from the true records" \
      test "$status" -eq 0 -a "$out" = "$expected"
    check "$what: one record from the cache" grep -q '(0 without a figure, 1 from the cache)' "$work/err"
    check "$what: the hostile lines counted" \
      grep -q "ignored $((damaged - long)) damaged lines (the first is line 5)" "$work/err"
    check "$what: the long lines skipped" grep -q "skipped $long lines longer than 262144 bytes" "$work/err"
    if [[ $form == --json* ]]; then
      check "$what: valid JSON" python3 -c 'import json,sys
for line in (sys.stdin if sys.argv[1] == "--jsonl" else [sys.stdin.read()]): json.loads(line)' "$form" <<< "$out"
    fi
  done
done

# ---- An SQLite cache --------------------------------------------------------------------------
db=$work/clean.db
"$amplora" cache import "$clean" "$db" 2> "$work/err"
check "import: status $?" grep -qx "amplora: 3 records imported into $db" "$work/err"
"$amplora" cache export "$db" > "$work/exported.jsonl"
check "export: status $?, the JSON lines imported, byte for byte" cmp -s "$work/exported.jsonl" "$clean"
"$amplora" cache import "$work/exported.jsonl" "$work/again.db" 2> /dev/null &&
  "$amplora" cache export "$work/again.db" > "$work/again.jsonl"
check "export of an import of an export: the same bytes" cmp -s "$work/again.jsonl" "$clean"

# Each record of the song replaced in turn by a hostile one for the same file, size and time:
# the song is measured again, as if it had none, and the row counted.
python3 - "$hostile" "$work" << 'PY'
import shutil, sqlite3, sys
true_lines = 3
lines = open(sys.argv[1]).read().splitlines()[1 + true_lines:]
# The first few hostile lines of each record: a detail nested 100,000 deep, a 10 MB line, a
# figure out of range, a size that is a string; each names its command and mode as its record.
def kind(line):
    for mode in ("fast", "full"):
        if '"mode":"%s"' % mode in line: return ("gain", mode)
    return ("loudness", "")
made = {}
for line in lines:
    command, mode = kind(line)
    n = made.get((command, mode), 0)
    if n == 4: continue
    made[(command, mode)] = n + 1
    path = "%s/hostile_%s_%s_%d.db" % (sys.argv[2], command, mode or "plain", n)
    shutil.copy(sys.argv[2] + "/clean.db", path)
    db = sqlite3.connect(path)
    db.execute("UPDATE records SET record = ? WHERE command = ? AND mode = ?", (line, command, mode))
    db.commit()
    db.close()
PY
for command in "" "gain" "gain --fast"; do
  words=($command)
  name=${words[0]:-loudness}_$([[ $command == *--fast ]] && echo fast || ([[ -n $command ]] && echo full || echo plain))
  # shellcheck disable=SC2086
  expected=$("$amplora" $command --jsonl "$song" 2> /dev/null)
  for copy in "$work"/hostile_"$name"_*.db; do
    # shellcheck disable=SC2086
    out=$("$amplora" $command --jsonl --cache "$copy" "$song" 2> "$work/err")
    status=$?
    what="${command:-loudness} $(basename "$copy")"
    check "$what: status $status, the report of a new measurement" test "$status" -eq 0 -a "$out" = "$expected"
    check "$what: nothing from the cache" grep -q '(0 without a figure, 0 from the cache)' "$work/err"
    check "$what: the hostile row counted" grep -q "ignored 1 damaged record (the first is that of " "$work/err"
  done
  # shellcheck disable=SC2086
  check "${command:-loudness}: the true records give the report of the JSON lines" \
    test "$("$amplora" $command --jsonl --cache "$db" "$song" 2> /dev/null)" = "$expected"
done
check "a hostile copy for each command" test "$(ls "$work"/hostile_*.db | wc -l)" -eq 12

# Two runs at once on one new cache, each with songs of its own; then every song is in it.
mkdir "$work/many"
for n in $(seq 1 400); do ln "$song" "$work/many/$n.flac"; done
shared=$work/shared.db
"$amplora" -q -j 1 --cache "$shared" "$work"/many/{1..20}.flac > /dev/null 2> "$work/err1" &
first=$!
"$amplora" -q -j 1 --cache "$shared" "$work"/many/{21..40}.flac > /dev/null 2> "$work/err2"
second=$?
wait $first
check "two runs on one cache: both status 0" test $? -eq 0 -a "$second" -eq 0 -a ! -s "$work/err1" -a ! -s "$work/err2"
"$amplora" -j 1 --cache "$shared" "$work"/many/{1..40}.flac > /dev/null 2> "$work/err"
check "two runs on one cache: every record kept" grep -q '(0 without a figure, 40 from the cache)' "$work/err"

# A run killed (SIGKILL) mid-scan: the cache opens with every record it committed, and a scan
# of their songs takes each from it.
killed=$work/killed.db
"$amplora" gain -q -j 1 --cache "$killed" "$work/many" > /dev/null 2>&1 &
scan=$!
python3 - "$killed" << 'PY'
import sqlite3, sys, time
for _ in range(1000):
    try:
        if sqlite3.connect(sys.argv[1]).execute("SELECT count(*) FROM records").fetchone()[0] >= 3:
            break
    except sqlite3.Error:
        pass
    time.sleep(0.01)
PY
kill -KILL $scan
wait $scan 2> /dev/null
python3 -c 'import sqlite3, sys
sys.stdout.buffer.write(b"".join(bytes(p) + b"\0" for (p,) in sqlite3.connect(sys.argv[1]).execute("SELECT path FROM records")))' \
  "$killed" > "$work/kept"
kept=$(tr -cd '\0' < "$work/kept" | wc -c)
check "killed mid-scan: $kept of 400 records kept" test "$kept" -ge 3 -a "$kept" -lt 400
"$amplora" gain -j 1 --cache "$killed" --files-from - -0 < "$work/kept" > /dev/null 2> "$work/err"
check "after the kill: status $?, each kept record used" grep -q "(0 without a figure, $kept from the cache)" "$work/err"

# Another program's database, and a damaged one: refused, status 2, left as they were.
python3 -c 'import sqlite3, sys; db = sqlite3.connect(sys.argv[1]); db.execute("CREATE TABLE songs(name)"); db.commit()' "$work/other.db"
head -c 4096 "$db" > "$work/cut.db"
printf 'x%.0s' $(seq 1 200) | dd of="$work/cut.db" bs=1 seek=100 conv=notrunc 2> /dev/null
for name in other.db cut.db; do
  before=$(cksum < "$work/$name")
  "$amplora" --cache "$work/$name" "$song" > "$work/out" 2> "$work/err"
  status=$?
  check "--cache $name: status $status, no report" test "$status" -eq 2 -a ! -s "$work/out"
  check "--cache $name: the reason" grep -q "amplora: cache $work/$name: .*; it is left as it is" "$work/err"
  check "--cache $name: unchanged" test "$(cksum < "$work/$name")" = "$before"
done

# ---- A cache through a symbolic link ----------------------------------------------------------
ln -s "$work/made.jsonl" "$work/dangling.jsonl"
ln -s "$clean" "$work/to_clean.jsonl"
ln -s "$work/made.db" "$work/dangling.db"
before=$(cat "$clean")
for link in dangling.jsonl to_clean.jsonl dangling.db; do
  "$amplora" --cache "$work/$link" "$song" > "$work/out" 2> "$work/err"
  status=$?
  check "--cache $link: status $status" test "$status" -eq 2 -a ! -s "$work/out"
  check "--cache $link: the reason" \
    grep -qx "amplora: cache $work/$link: a symbolic link; a cache is never used or made through one: name the file itself" "$work/err"
done
check "nothing made where the dangling links point" test ! -e "$work/made.jsonl" -a ! -e "$work/made.db"
check "the linked cache unchanged" test "$(cat "$clean")" = "$before"

report_checks
