# Sourced by the bench scripts.
# best_s RUNS DIGITS COMMAND...: the wall seconds of the best of RUNS runs of COMMAND (the run
# least disturbed by other work), to DIGITS decimals; the command's output and failure are
# not the measurement's.
best_s() {
  local runs=$1 digits=$2 best="" i start end
  shift 2
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    "$@" > /dev/null 2>&1 || true
    end=$(date +%s%N)
    [[ -z $best || $((end - start)) -lt $best ]] && best=$((end - start))
  done
  awk -v ns="$best" -v format="%.${digits}f" 'BEGIN {printf format, ns / 1e9}'
}
