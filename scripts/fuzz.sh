#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang, ASan + UBSan) and runs each for SECONDS (default 60),
# as many at once as there are cores (FUZZ_JOBS to choose). The corpora grow in the build
# folder (build-fuzz/fuzz/corpus, never in git), seeded from the audio fixtures and the
# regression inputs; findings land in build-fuzz/fuzz/findings (those of the run before in
# findings.earlier). Prints execs, coverage and findings per harness, and fails when any
# harness found something.
# Usage: fuzz.sh [SECONDS] [HARNESS...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
dir=$(realpath -m "${FUZZ_BUILD_DIR:-$root/build-fuzz}")
jobs=${FUZZ_JOBS:-$(nproc)}

command -v clang++ > /dev/null ||
  { echo "fuzz.sh: clang++ is missing (scripts/install-deps.sh --fuzz)" >&2; exit 1; }
mkdir -p "$dir"
# The fuzz preset (CMakePresets.json) is the build's one definition.
(cd "$root" && cmake --preset fuzz -B "$dir") > "$dir/configure.log" 2>&1 ||
  { cat "$dir/configure.log"; exit 1; }
cmake --build "$dir" -j "$jobs" --target amplora_fuzz_targets > "$dir/build.log" 2>&1 ||
  { tail -50 "$dir/build.log"; exit 1; }

harnesses=("$@")
if [[ ${#harnesses[@]} -eq 0 ]]; then
  harnesses=($(cd "$dir/tests/fuzz" && ls fuzz_* | sed 's/^fuzz_//' | sort))
fi

# The audio fixtures of the checkout's other builds (the preset's folder), made here if none has.
fixtures=${AMPLORA_FIXTURES:-$(sed -n 's/^AMPLORA_FIXTURES_DIR:[A-Z]*=//p' "$dir/CMakeCache.txt")}
bash "$root/tests/fixtures/make_fixtures.sh" "$fixtures"
work=$dir/fuzz
# The corpora grow from run to run; the findings of an earlier run are kept aside.
rm -rf "$work/seeds" "$work/logs" "$work/findings.earlier"
[[ -d $work/findings ]] && mv "$work/findings" "$work/findings.earlier"
mkdir -p "$work/seeds" "$work/logs" "$work/corpus" "$work/findings"
"$dir/tests/fuzz/amplora_fuzz_seeds" "$fixtures" "$work/seeds"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Every run: no input may take a second (-timeout), and a header's size claim that reaches an
# allocation shows (-malloc_limit_mb).
limits=(-timeout=1 -malloc_limit_mb=512 -rss_limit_mb=2048)
run_one() {
  local h=$1
  mkdir -p "$work/corpus/$h" "$work/findings/$h" "$work/seeds/$h"
  cd "$work/findings/$h"
  # The seeds and regression inputs whole (up to 300 KB) first; then the fuzzing, on inputs of
  # at most a seed's size.
  "$dir/tests/fuzz/fuzz_$h" "${limits[@]}" -runs=0 "$work/seeds/$h" \
      > "$work/logs/$h.replay.log" 2>&1 &&
    "$dir/tests/fuzz/fuzz_$h" "$work/corpus/$h" "$work/seeds/$h" "${limits[@]}" \
      -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 -dict="$(dict_of "$h")" \
      > "$work/logs/$h.log" 2>&1 || true
}
dictionaries=$root/tests/fuzz/dictionaries
# The analysis reads every audio format; the cache's records are no audio.
cat $(ls "$dictionaries"/*.dict | grep -v /cache.dict) > "$work/all.dict"
dict_of() {
  case $1 in
    header_family|mp3_decoder) echo "$dictionaries/mp3.dict" ;;
    adts_demuxer|aac_decoder) echo "$dictionaries/aac.dict" ;;
    flac_demuxer|flac_decoder) echo "$dictionaries/flac.dict" ;;
    asf_demuxer|wma_decoder) echo "$dictionaries/asf.dict" ;;
    cache_line) echo "$dictionaries/cache.dict" ;;
    *) echo "$work/all.dict" ;;
  esac
}

echo "fuzzing ${#harnesses[@]} harnesses for ${seconds} s each, $jobs at a time"
running=0
for h in "${harnesses[@]}"; do
  run_one "$h" &
  running=$((running + 1))
  if [[ $running -ge $jobs ]]; then wait -n; running=$((running - 1)); fi
done
wait

found=0
printf '%-14s %10s %9s %7s %7s %6s %9s\n' harness execs execs/s cov ft corpus findings
for h in "${harnesses[@]}"; do
  log=$work/logs/$h.log
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  corpus=$(find "$work/corpus/$h" -type f | wc -l)
  findings=$(find "$work/findings/$h" -type f \( -name 'crash-*' -o -name 'leak-*' \
             -o -name 'timeout-*' -o -name 'oom-*' -o -name 'slow-unit-*' \) | wc -l)
  if [[ -z $execs ]] || grep -q 'ERROR: libFuzzer\|ERROR: AddressSanitizer\|runtime error' \
       "$log" "$work/logs/$h.replay.log"; then
    findings=$((findings > 0 ? findings : 1))
  fi
  printf '%-14s %10s %9s %7s %7s %6s %9s\n' "$h" "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" \
    "$corpus" "$findings"
  if [[ $findings -gt 0 ]]; then
    found=1
    echo "  see $log and $work/findings/$h" >&2
  fi
done
exit $found
