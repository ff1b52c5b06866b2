#!/usr/bin/env bash
# How many workers a scan starts: by default one per CPU the process may run on (its affinity,
# as taskset sets it), and never more than there are files.
# Usage: jobs_cli_test.sh AMPLORA FIXTURES_DIR
set -uo pipefail
amplora=$1 fixtures=$2
source "$(dirname "$0")/checks.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every analysis begins with the byte-order line, logged by the worker that runs it: the
# workers a scan started are the processes that logged it. The pool hands every worker it starts
# a file at once, so three files reach as many workers as the scan may start.
for n in 1 2 3; do cp "$fixtures/sine30_cbr128_stereo.mp3" "$work/$n.mp3"; done
workers_of() { # amplora arguments...: the number of processes that analysed a file
  "$@" -q --verbose "$work"/[123].mp3 2>&1 > /dev/null |
    awk '/jni_amplora_20130429_ver1.9/ { print $5 }' | sort -u | wc -l
}
check "taskset -c 0: one worker" test "$(workers_of taskset -c 0 "$amplora")" -eq 1
if [[ $(nproc) -ge 2 ]]; then
  check "taskset -c 0,1: two workers" test "$(workers_of taskset -c 0,1 "$amplora")" -eq 2
fi
check "-j 8 on 3 files: 3 workers" test "$(workers_of "$amplora" -j 8)" -eq 3

report_checks
