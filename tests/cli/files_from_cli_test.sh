#!/usr/bin/env bash
# A file list (--files-from, newline- or NUL-separated, a file or standard input) gives a scan
# the same report as the same paths given as arguments, in their order.
# Usage: files_from_cli_test.sh AMPLORA FIXTURES_DIR
set -uo pipefail
amplora=$1 fixtures=$2
source "$(dirname "$0")/checks.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/folder"
cp "$fixtures/sine30_cbr128_stereo.mp3" "$work/with space.mp3"
cp "$fixtures/sine30_stereo_16.flac" "$work/folder/b.flac"
cp "$fixtures/sine30_cbr128_mono.mp3" "$work/line"$'\n'"feed.mp3"
# Not in sorted order, a folder among the files, a missing file: the list keeps its order.
paths=("$work/with space.mp3" "$work/folder" "$work/missing.mp3" "$fixtures/sine30_stereo.aac")
for format in "" --jsonl --csv; do
  expected=$("$amplora" -q -j 2 $format "${paths[@]}" "$work/line"$'\n'"feed.mp3" 2>&1)
  from_nul=$(printf '%s\0' "${paths[@]}" "$work/line"$'\n'"feed.mp3" | "$amplora" -q -j 2 $format --files-from - -0 2>&1)
  check "NUL-separated list on stdin, '${format:-lines}'" test "$from_nul" = "$expected"
  expected=$("$amplora" -q -j 2 $format "${paths[@]}" 2>&1)
  printf '%s\n' "${paths[@]}" > "$work/list.txt"
  check "newline-separated list in a file, '${format:-lines}'" \
    test "$("$amplora" -q -j 2 $format --files-from="$work/list.txt" 2>&1)" = "$expected"
  check "newline-separated list on stdin, '${format:-lines}'" \
    test "$(printf '%s\n' "${paths[@]}" | "$amplora" -q -j 2 $format --files-from - 2>&1)" = "$expected"
  check "the report walks the folder, '${format:-lines}'" grep -q "folder/b.flac" <<< "$expected"
done
# The last name may lack its end.
check "a list without a final line feed" \
  test "$(printf '%s' "$work/with space.mp3" | "$amplora" -q --files-from -)" = "$("$amplora" -q "$work/with space.mp3")"

# A list that cannot be taken is a usage error, and nothing is scanned.
refused() { # description, expected stderr text, then the amplora arguments (stdin: $work/stdin)
  local what=$1 text=$2 out err status
  shift 2
  out=$("$amplora" "$@" < "$work/stdin" 2> "$work/err")
  status=$?
  err=$(cat "$work/err")
  check "$what: status $status, stderr '$err'" test $status -eq 2 -a -z "$out" -a "${err/"$text"/}" != "$err"
}
printf 'a.mp3\n\nb.mp3\n' > "$work/stdin"
refused "an empty name" "holds an empty name (name 2)" --files-from -
: > "$work/stdin"
refused "an empty list" "names no file or folder" --files-from -
refused "a list and arguments" "either as arguments or in --files-from" --files-from - "$work/folder"
refused "a missing list" "cannot read the file list $work/none: No such file or directory" --files-from "$work/none"
refused "a folder as the list" "cannot read the file list $work/folder: it is a folder" --files-from "$work/folder"

report_checks
