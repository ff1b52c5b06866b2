#!/usr/bin/env bash
# The gain measurement of `amplora gain` beside its peers, in one run, on the bench songs:
#  - time per song of `amplora gain -j 1` (full and --fast), `loudgain -s s` (on a copy) and
#    `ffmpeg -af ebur128=peak=true`, as ratios: full/ffmpeg (target <= 1.0), fast/full (<= 0.2);
#  - the integrated loudness against ffmpeg's ebur128 (within 0.1 LU) and the track gain against
#    loudgain's (within 0.1 dB), in every format both read;
#  - the fast mode's error against the full mode over every bench song: mean, 95th percentile and
#    worst |error| in LU (targets: <= 0.5 LU on 95 % of songs, <= 1 LU on all).
# Usage: gain_vs_peers.sh AMPLORA SONGS_DIR [RUNS]
set -euo pipefail
amplora=$1 songs=$2 runs=${3:-5}
bash "$(dirname "$0")/make_bench_songs.sh" "$songs" > /dev/null
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Every timed command runs on one and the same core (ffmpeg would otherwise decode some formats
# on several threads), and its time is the processor time it used (user and system), which other
# work on a shared machine disturbs far less than the wall time; without /usr/bin/time, the wall time.
one_core=()
if command -v taskset > /dev/null; then one_core=(taskset -c "$(($(nproc) - 1))"); fi
clock=wall
[[ -x /usr/bin/time ]] && clock=cpu
# Median time of one run of the command, in milliseconds.
median_ms() {
  local times=() i start end
  for ((i = 0; i < runs; i++)); do
    if [[ $clock == cpu ]]; then
      /usr/bin/time -f '%U %S' -o "$scratch/time" "${one_core[@]}" "$@" > /dev/null 2>&1 || true
      times+=("$(awk '{printf "%d", ($1 + $2) * 1000000}' "$scratch/time")")
    else
      start=$(date +%s%N)
      "${one_core[@]}" "$@" > /dev/null 2>&1 || true
      end=$(date +%s%N)
      times+=($(((end - start) / 1000)))
    fi
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)] / 1000}'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
ebur128() { ffmpeg -nostdin -hide_banner -nostats -i "$1" -af ebur128=peak=true -f null -; }
ebur128_lufs() { ebur128 "$1" 2>&1 | awk '/Summary:/ {s = 1} s && $1 == "I:" {print $2; exit}'; }
loudgain_scan() { loudgain -q -s s -O "$1" 2> /dev/null; }
# loudgain's track gain (dB) of a copy of the song at the ReplayGain 2.0 reference, -18 LUFS, from
# its loudness: its own gain column is relative to -23 LUFS for Opus.
loudgain_gain() { loudgain_scan "$1" | awk -F'\t' 'NR == 2 {split($2, l, " "); printf "%.2f", -18 - l[1]}'; }
# A field of the one JSON record amplora prints for a song.
field() { python3 -c 'import json,sys; r=json.loads(sys.stdin.readline()); v=r.get(sys.argv[1]); print("" if v is None else v)' "$1"; }

echo "times: median $clock ms of $runs runs, each on one core"
printf '%-30s %9s %9s %9s %9s | %9s %9s %9s | %8s %8s %7s | %8s %8s %7s\n' song "full ms" "fast ms" \
  "loudg ms" "ffmpeg ms" full/ffm fast/full full/ldg LUFS ffmpeg agree "gain dB" loudgain agree
for name in stereo44__cbr128.mp3 stereo44__vbr_v4.mp3 aac_128k.aac flac_16.flac wma_v2_128k.wma \
  gain_stereo44__aac.m4a gain_stereo44__alac.m4a gain_stereo44__vorbis.ogg gain_stereo44__opus.opus \
  gain_stereo44__pcm.wav gain_stereo44__pcm.aiff; do
  song=$songs/$name
  copy=$scratch/$name
  cp "$song" "$copy"
  full=$(median_ms "$amplora" gain -j 1 --jsonl "$song")
  fast=$(median_ms "$amplora" gain -j 1 --fast --jsonl "$song")
  loud=$(median_ms loudgain -q -s s -O "$copy")
  ffm=$(median_ms ffmpeg -nostdin -hide_banner -nostats -i "$song" -af ebur128=peak=true -f null -)
  record=$("$amplora" gain -j 1 --jsonl "$song" 2> /dev/null | head -1)
  lufs=$(field loudness_lufs <<< "$record")
  gain=$(field gain_db <<< "$record")
  ffm_lufs=$(ebur128_lufs "$song")
  ldg_gain=$(loudgain_gain "$copy")
  agree_lufs=$(awk -v a="$lufs" -v b="$ffm_lufs" 'BEGIN {d = a - b; if (d < 0) d = -d; print (a != "" && d <= 0.1) ? "yes" : "NO"}')
  agree_gain=$(awk -v a="$gain" -v b="$ldg_gain" 'BEGIN {d = a - b; if (d < 0) d = -d; print (a != "" && b != "" && d <= 0.1) ? "yes" : (b == "" ? "-" : "NO")}')
  printf '%-30s %9s %9s %9s %9s | %9s %9s %9s | %8.2f %8s %7s | %8.2f %8s %7s\n' "$name" "$full" "$fast" \
    "$loud" "$ffm" "$(ratio "$full" "$ffm")" "$(ratio "$fast" "$full")" "$(ratio "$full" "$loud")" \
    "${lufs:-0}" "$ffm_lufs" "$agree_lufs" "${gain:-0}" "${ldg_gain:--}" "$agree_gain"
done

# The fast mode's error over every bench song, the full and the fast run each over all of them.
mapfile -t all < <(find "$songs" -maxdepth 1 -type f ! -name 'master_*' ! -name 'empty.*' | sort)
"$amplora" gain --jsonl "${all[@]}" > "$scratch/full.jsonl" 2> /dev/null || true
"$amplora" gain --fast --jsonl "${all[@]}" > "$scratch/fast.jsonl" 2> /dev/null || true
python3 - "$scratch/full.jsonl" "$scratch/fast.jsonl" <<'PY'
import json, math, sys
def figures(path):
    out = {}
    for line in open(path):
        record = json.loads(line)
        if record.get("status") == "ok" and isinstance(record.get("loudness_lufs"), (int, float)):
            out[record["file"]] = record["loudness_lufs"]
    return out
full, fast = figures(sys.argv[1]), figures(sys.argv[2])
errors = sorted(abs(fast[f] - full[f]) for f in full if f in fast)
if not errors:
    sys.exit("no song measured in both modes")
p95 = errors[max(0, math.ceil(0.95 * len(errors)) - 1)]
within = sum(e <= 0.5 for e in errors) / len(errors)
print(f"fast vs full over {len(errors)} songs: |error| mean {sum(errors) / len(errors):.3f} LU, "
      f"p95 {p95:.3f} LU, worst {errors[-1]:.3f} LU; {100 * within:.0f} % within 0.5 LU")
PY
