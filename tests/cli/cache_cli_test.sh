#!/usr/bin/env bash
# The cache as outside input: hostile records beside a song's true ones change no report of
# either command in any form and crash nothing (the sanitized pass runs this too); they are
# ignored and counted. A cache named through a symbolic link is refused, and nothing is made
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
    add({**r, "detail": {k: v for k, v in d.items() if k != "gain_db"}})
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

# ---- A cache through a symbolic link ----------------------------------------------------------
ln -s "$work/made.jsonl" "$work/dangling.jsonl"
ln -s "$clean" "$work/to_clean.jsonl"
before=$(cat "$clean")
for link in dangling.jsonl to_clean.jsonl; do
  "$amplora" --cache "$work/$link" "$song" > "$work/out" 2> "$work/err"
  status=$?
  check "--cache $link: status $status" test "$status" -eq 2 -a ! -s "$work/out"
  check "--cache $link: the reason" \
    grep -qx "amplora: cache $work/$link: a symbolic link; a cache is never used or made through one: name the file itself" "$work/err"
done
check "nothing made where the dangling link points" test ! -e "$work/made.jsonl"
check "the linked cache unchanged" test "$(cat "$clean")" = "$before"

report_checks
