#!/usr/bin/env bash
# Start-up of the tool and its codec library, beside another build of the tool (BASELINE: for
# instance one of an earlier commit, built in another folder) in the same run: the runs of the
# two alternate, and each figure is a median of RUNS. Shows
#   - which FFmpeg libraries the codec library and the tool need (ldd),
#   - the codec library's dlopen in a fresh process,
#   - `amplora empty.mp3`, and `amplora --version` (the start without a worker), beside a
#     program that does nothing, all in one alternation,
#   - `amplora SONG` on a 4-minute MP3, AAC, FLAC and WMA song: wall time and peak RSS,
#   - whether both builds give the same --jsonl records, byte for byte, over the songs (and the
#     folders in AMPLORA_COMPARE_DIRS, e.g. the test fixtures).
# Usage: startup.sh PROBE AMPLORA SONGS_DIR [BASELINE_AMPLORA] [RUNS]
#   PROBE is bench/startup_probe.cpp built (the bench_startup target passes it).
set -euo pipefail
probe=$1 amplora=$2 songs=$3 baseline=${4:-} runs=${5:-31}
bash "$(dirname "$0")/make_bench_songs.sh" "$songs" > /dev/null
codec_of() { echo "$(dirname "$1")/libamplora_codec_ffmpeg.so"; }
builds=(new)
tools=("$amplora")
[[ -n $baseline ]] && { builds+=(baseline); tools+=("$baseline"); }

median() { sort -n | awk '{a[NR] = $1} END {printf "%.2f", a[int((NR + 1) / 2)]}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

# Samples of each build, alternating, into $work/<build>.<what>: "ms rss_kib" per line.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sample_runs() { # what command-args... (the tool's path is put in front)
  local what=$1 i b; shift
  for ((i = 0; i < runs; i++)); do
    for b in "${!builds[@]}"; do
      "$probe" run "${tools[$b]}" "$@" >> "$work/${builds[$b]}.$what"
    done
  done
}
ms_of() { cut -d' ' -f1 "$work/$1.$2" | median; }
rss_mib_of() { cut -d' ' -f2 "$work/$1.$2" | sort -n | tail -1 | awk '{printf "%.1f", $1 / 1024}'; }

echo "== shared FFmpeg libraries needed (ldd)"
for b in "${!builds[@]}"; do
  for binary in "$(codec_of "${tools[$b]}")" "${tools[$b]}"; do
    needed=$(ldd "$binary" | grep -cE '\blib(av|sw|postproc)[a-z]*\.so' || true)
    printf '%-9s %-28s %3s FFmpeg libraries, %3s in all\n' "${builds[$b]}" "$(basename "$binary")" \
      "$needed" "$(ldd "$binary" | wc -l)"
  done
done

echo "== the codec library's dlopen, in a fresh process (ms, median of $runs; target <= 1)"
for ((i = 0; i < runs; i++)); do
  for b in "${!builds[@]}"; do
    "$probe" dlopen "$(realpath "$(codec_of "${tools[$b]}")")" >> "$work/${builds[$b]}.dlopen"
  done
done
for b in "${!builds[@]}"; do
  printf '%-9s %8s ms\n' "${builds[$b]}" "$(median < "$work/${builds[$b]}.dlopen")"
done

echo "== start-up: an empty file beside a program that does nothing (ms, median of $runs)"
: > "$work/empty.mp3"
# The program that does nothing takes its turn in the same alternation: the machine's speed
# drifts over a run, and the ratio holds only for figures taken side by side. `--version` is
# the tool's start and exit alone, without a worker: what the empty file adds is its analysis.
for ((i = 0; i < runs; i++)); do
  "$probe" run true >> "$work/nothing.run"
  for b in "${!builds[@]}"; do
    "$probe" run "${tools[$b]}" "$work/empty.mp3" >> "$work/${builds[$b]}.empty"
    "$probe" run "${tools[$b]}" --version >> "$work/${builds[$b]}.version"
  done
done
nothing=$(cut -d' ' -f1 "$work/nothing.run" | median)
printf '%-9s %-16s %8s ms\n' "true" "" "$nothing"
for b in "${!builds[@]}"; do
  for what in version empty; do
    printf '%-9s %-16s %8s ms  %5s x a program that does nothing%s\n' "${builds[$b]}" \
      "$([[ $what == empty ]] && echo "empty.mp3" || echo "--version")" \
      "$(ms_of "${builds[$b]}" $what)" "$(ratio "$(ms_of "${builds[$b]}" $what)" "$nothing")" \
      "$([[ $what == empty ]] && echo " (target <= 3)")"
  done
done

echo "== amplora SONG (ms, median of $runs; peak RSS in MiB, target <= 12)"
printf '%-24s %8s %8s' song "new ms" "RSS"
[[ -n $baseline ]] && printf ' %12s %8s %10s' "baseline ms" "RSS" "new/base"
echo
for song in stereo44__cbr128.mp3 aac_128k.aac flac_16.flac wma_v2_128k.wma; do
  sample_runs "$song" "$songs/$song"
  printf '%-24s %8s %8s' "$song" "$(ms_of new "$song")" "$(rss_mib_of new "$song")"
  [[ -n $baseline ]] &&
    printf ' %12s %8s %10s' "$(ms_of baseline "$song")" "$(rss_mib_of baseline "$song")" \
      "$(ratio "$(ms_of new "$song")" "$(ms_of baseline "$song")")"
  echo "$([[ -n $baseline ]] && echo '  (target <= 0.25)')"
done

if [[ -n $baseline ]]; then
  echo "== figures: --jsonl of both builds"
  for dir in "$songs" ${AMPLORA_COMPARE_DIRS:-}; do
    "$amplora" -q --jsonl "$dir" > "$work/new.jsonl" || true
    "$baseline" -q --jsonl "$dir" > "$work/baseline.jsonl" || true
    if cmp -s "$work/new.jsonl" "$work/baseline.jsonl"; then
      echo "$dir: $(wc -l < "$work/new.jsonl") records, byte-identical"
    else
      echo "$dir: the records differ:"
      diff "$work/baseline.jsonl" "$work/new.jsonl" | head -20
    fi
  done
fi
