#!/usr/bin/env bash
# What every command says when it cannot do its work: the exit status (1 for a file that fails,
# 2 for a usage error, 3 for a scan that could open no file), the reason on stderr and nothing on stdout; the options each command
# takes, refuses and spells as --opt=value or combined short flags; its help and the log.
# Usage: errors_cli_test.sh AMPLORA FIXTURES_DIR
set -uo pipefail
amplora=$(realpath "$1") fixtures=$(realpath "$2")
source "$(dirname "$0")/checks.sh"
work=$(mktemp -d)
trap 'chmod -R u+rwx "$work"; rm -rf "$work"' EXIT
chmod 755 "$work"

song=$fixtures/song90_cbr128.mp3          # long enough for every header analysis
short=$fixtures/sine30_cbr128_stereo.mp3  # 30 s: too short for a section map
tiny=$fixtures/truncated_sine30_cbr128_stereo.mp3  # 3 s: too short for a waveform
missing=$work/missing.mp3
mkdir "$work/folder.mp3" "$work/empty"
cp "$song" "$work/locked.mp3"
chmod 000 "$work/locked.mp3"
cp "$fixtures/sine30_stereo_16.flac" "$work/flac.mp3"  # named like an MP3, holds FLAC
cp "$fixtures/sine30_stereo_16.flac" "$work/song.m4a"
mkfifo "$work/fifo.mp3"
# A sparse MP3 past 2 GiB: a real song, then a hole (the header analyses count bytes in an int).
cp "$song" "$work/huge.mp3"
truncate -s $((2147483648 + 1000)) "$work/huge.mp3"

# Root reads any file: the unreadable case runs as a plain user, from a copy of the tool that
# user can reach (a checkout may lie in a private folder).
as_user=("$amplora")
if [[ $(id -u) -eq 0 ]]; then
  mkdir "$work/tool"
  cp "$amplora" "$work/tool/"
  cp -L "$(dirname "$amplora")/libamplora_codec_ffmpeg.so" "$work/tool/"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups "$work/tool/$(basename "$amplora")")
fi

# expect STATUS TEXT [--user] ARGS...: the run ends within 10 s with STATUS, its stderr holds
# TEXT, and its stdout is empty when it failed (a scan's report lists its failed files too:
# scan_rows=1 leaves stdout unchecked).
scan_rows=0
expect() {
  local status=$1 text=$2
  shift 2
  local tool=("$amplora")
  if [[ $1 == --user ]]; then tool=("${as_user[@]}"); shift; fi
  local out err got
  out=$(cd "$work" && timeout 10 "${tool[@]}" "$@" 2> "$work/err")
  got=$?
  err=$(cat "$work/err")
  if [[ $got -ne $status || $err != *"$text"* || ($status -ne 0 && $scan_rows -eq 0 && -n $out) ]]; then
    failed=$((failed + 1))
    echo "FAILED: amplora $*: status $got (want $status), stderr '$err' (want '$text'), stdout '${out:0:80}'"
  else
    passed=$((passed + 1))
  fi
}

# ---- Files the header commands cannot read -------------------------------------------------
for command in sections waveform info region picture; do
  expect 1 "amplora: $missing: no such file" $command "$missing"
  expect 1 "amplora: $work/folder.mp3: is a folder" $command "$work/folder.mp3"
  expect 1 "amplora: $work/empty: is a folder" $command "$work/empty"
  expect 1 "amplora: $work/locked.mp3: permission denied" --user $command "$work/locked.mp3"
  expect 1 "amplora: $work/flac.mp3: not an MP3 file (no MP3 frame header found)" $command "$work/flac.mp3"
  expect 1 "amplora: $work/song.m4a: not an MP3 file" $command "$work/song.m4a"
  expect 1 "amplora: $work/fifo.mp3: not a regular file (a FIFO)" $command "$work/fifo.mp3"
  expect 1 "amplora: /dev/null: not a regular file (a device)" $command /dev/null
  expect 1 "amplora: $work/huge.mp3: too large for the header analyses (over 2 GiB)" $command "$work/huge.mp3"
  expect 2 "amplora: unknown option --bogus (see amplora $command --help)" $command --bogus "$song"
  expect 2 "$command takes one MP3 file" $command "$song" "$song"
  expect 2 "$command takes one MP3 file" $command
  # After "--" a word that looks like an option is a file.
  expect 1 "amplora: -x.mp3: no such file" $command -- -x.mp3
done
# Too short, with what the analysis takes.
expect 1 "$short: too short for a section map (it takes 1901 frames or more, 50 s at 44100 Hz)" sections "$short"
expect 1 "$short: too short for a picture (it takes 1901 frames or more, 50 s at 44100 Hz)" picture "$short"
expect 1 "$tiny: too short for a waveform (it takes 401 frames or more, 11 s at 44100 Hz)" waveform "$tiny"
expect 1 "$song: too short for a region of 100000 frames from quarter 1 (byte " region --frames 100000 "$song"

# ---- Files a scan cannot read ----------------------------------------------------------------
# Not one file could be opened: 3, apart from songs without a figure (1).
scan_rows=1
for command in "" loudness gain; do
  expect 3 "amplora: $missing: " $command "$missing"
  # The plain user's copy of the tool has no gain library beside it.
  [[ $command != gain ]] &&
    expect 3 "amplora: $work/locked.mp3: Permission denied" --user $command -q "$work/locked.mp3"
  expect 3 "amplora: no file could be read (2 cannot be opened)" $command "$missing" "$work/none.mp3"
  expect 1 "amplora: $missing: " $command "$missing" "$work/song.m4a"
done
scan_rows=0
# The records say which files this host could not read, apart from songs that gave nothing.
for command in "" gain; do
  out=$("$amplora" $command --jsonl -q "$missing" "$work/song.m4a" 2> /dev/null)
  check "amplora $command: a file it cannot open is unreadable in its record: $out" \
    test "$(grep -c '"unreadable":true' <<< "$out")" -eq 1 -a -n "$(grep -F "$missing" <<< "$out" | grep unreadable)"
done
# A song the engine does not read is never reported as analysed.
out=$("$amplora" --jsonl -q "$work/song.m4a" 2> /dev/null)
check "an .m4a file is not analysed: $out ($?)" test $? -eq 1 -a "${out/\"status\": \"ok\"/}" = "$out"

# ---- Options each command refuses ------------------------------------------------------------
expect 2 "amplora: unknown option --bogus (see amplora loudness --help)" --bogus "$song"
expect 2 "unknown option --bogus (see amplora gain --help)" gain --bogus "$song"
expect 2 "loudness does not take -o (an option of picture)" -o "$work/out.svg" "$song"
expect 2 "info does not take --interval (an option of waveform)" info --interval 5 "$song"
expect 2 "sections does not take --csv" sections --csv "$song"
expect 2 "picture does not take --json" picture --json "$song"
expect 2 "waveform does not take --quarter" waveform --quarter=2 "$song"
expect 2 "region does not take -j" region -j 2 "$song"
expect 2 "the command word comes first: amplora sections" --json sections "$song"
# A mistyped command word is no file of the loudness command: nothing is analysed.
expect 2 "amplora: unknown command 'secitons'; did you mean 'sections'?" secitons "$song"
expect 2 "amplora: unknown command 'gian'; did you mean 'gain'?" gian "$song"
expect 2 "amplora: unknown command 'frobnicate', and no such file or folder (the commands: loudness," frobnicate "$song"
: > "$work/secitons"  # a file of that name is a file
scan_rows=1
expect 1 "amplora: secitons: not a supported format" secitons "$song"
scan_rows=0
expect 2 "--json excludes --csv" --csv --json "$song"
expect 2 "excludes" --jsonl --json "$song"
expect 2 "--fast excludes --tag" gain --fast --tag "$song"
expect 2 "--album excludes --album-of-args" gain -a --album-of-args "$song"
expect 2 "--null requires --files-from" -0 "$song"
expect 2 "no file or folder given" loudness
expect 2 "no file or folder given" -q
# Values, with a space or as --opt=value.
expect 2 "--jobs: takes a whole number of workers, 1 or more, not '0'" --jobs=0 "$song"
expect 2 "--jobs: takes a whole number of workers" -j x "$song"
expect 2 "--jobs takes a value" "$song" -j
expect 2 "--quiet takes no value" --quiet=no "$song"
expect 2 "--json takes no value" sections --json=0 "$song"
expect 2 "--timeout: takes a number of seconds above 0, not '-1'" --timeout=-1 "$song"
expect 2 "--quarter: takes 0, 1, 2, 3 or 4, not '5'" region --quarter=5 "$song"
expect 2 "--interval: takes a whole number of frames, 1 or more, not '0'" waveform --interval 0 "$song"
expect 2 "--frames: takes a whole number of frames" region --frames=-3 "$song"
expect 2 "--target: takes a loudness in LUFS, from -70 to 0, not '-80'" gain --target=-80 "$song"
expect 2 "--target: takes a loudness in LUFS" gain --target 1 "$song"

# ---- Options as GNU tools spell them ---------------------------------------------------------
alone=$("$amplora" -q -j 1 "$short")
check "-qj2 is -q -j 2" test "$("$amplora" -qj2 "$short" 2>&1)" = "$alone"
check "--jobs=2 --timeout=30 --quiet" test "$("$amplora" --jobs=2 --timeout=30 --quiet "$short" 2>&1)" = "$alone"
check "loudness is the command when none is named" test "$("$amplora" loudness -q "$short")" = "$alone"
check "waveform --interval=50" grep -q '^[0-9]* chunks of 50 frames from frame ' <<< "$("$amplora" waveform --interval=50 "$song")"
check "region --quarter=2 --frames=10 --json" grep -q '"quarter": 2, "frames": 10, ' <<< "$("$amplora" region --quarter=2 --frames=10 --json "$song")"

# ---- The library's log: one line per message with --verbose, nothing without ---------------
log=$("$amplora" info --verbose "$song" 2>&1 > /dev/null)
check "--verbose shows the log, one line per message: $(head -3 <<< "$log")" \
  test "$(grep -c '^jni I .* total_FrameNum  : [0-9]*$' <<< "$log")" -eq 1 -a "$(grep -c '^$' <<< "$log")" -eq 0
check "the log is silent without --verbose" test -z "$("$amplora" info "$song" 2>&1 > /dev/null)"

# ---- Help ------------------------------------------------------------------------------------
out=$("$amplora" 2> "$work/err")
check "no arguments: the usage on stderr, status 2" test $? -eq 2 -a -z "$out" -a "$(head -1 "$work/err")" = "usage: amplora [COMMAND] [OPTIONS] ARGS..."
for command in "" loudness sections waveform info region picture gain; do
  help=$("$amplora" $command --help)
  check "amplora $command --help: status 0" test $? -eq 0
  check "amplora $command --help is its own" grep -q "^usage: amplora \[\?${command:-COMMAND}\]\? " <<< "$help"
  check "amplora $command --help fits 80 columns" test "$(awk 'length > 80' <<< "$help")" = ""
  [[ -z $command ]] && continue
  check "amplora --help lists $command" grep -q "^  $command  " <<< "$("$amplora" --help)"
  check "amplora --help $command is $command's help" test "$("$amplora" --help $command)" = "$help"
done
check "sections --help lists only its options" test "$("$amplora" sections --help | grep -c -e --jobs -e --interval -e -o,)" -eq 0

report_checks
