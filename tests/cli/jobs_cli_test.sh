#!/usr/bin/env bash
# How many workers a scan starts: by default one per CPU the process may run on (its affinity,
# as taskset sets it), and never more than there are files.
# Usage: jobs_cli_test.sh AMPLORA
set -uo pipefail
amplora=$1
source "$(dirname "$0")/checks.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Workers wait on FIFOs without a writer, so all that the scan starts are there to be counted.
mkfifo "$work/1.mp3" "$work/2.mp3" "$work/3.mp3"
workers_of() { # amplora arguments...: the number of workers the scan has started after a while
  "$@" -q --timeout 30 "$work"/[123].mp3 > /dev/null 2>&1 &
  local scan=$! workers=() _
  for _ in $(seq 40); do
    sleep 0.05
    mapfile -t workers < <(pgrep -P "$scan")
  done
  echo "${#workers[@]}"
  # The scan first, so that it starts no worker in place of one that is killed.
  kill -KILL "$scan" "${workers[@]}" 2> /dev/null
  wait "$scan" 2> /dev/null
}
check "taskset -c 0: one worker" test "$(workers_of taskset -c 0 "$amplora")" -eq 1
if [[ $(nproc) -ge 2 ]]; then
  check "taskset -c 0,1: two workers" test "$(workers_of taskset -c 0,1 "$amplora")" -eq 2
fi
check "-j 8 on 3 files: 3 workers" test "$(workers_of "$amplora" -j 8)" -eq 3

report_checks
