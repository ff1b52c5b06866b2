#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the full suite on the normal build,
# then the unit, codec and end-to-end tests again under AddressSanitizer, LeakSanitizer and UBSan.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$root/scripts/install-deps.sh"

"$root/scripts/build.sh" "$root/build"
ctest --test-dir "$root/build" -j "$jobs" --output-on-failure

# Only what the sanitized tests run: the JVM test and the benchmarks stay with the first build.
"$root/scripts/build.sh" "$root/build-asan" -DAMPLORA_SANITIZE=ON -- \
  amplora_unit_tests amplora_codec_tests amplora_e2e_tests amplora_accuracy_tests amplora AmploraLib
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build-asan" -j "$jobs" --output-on-failure -L 'unit|codec|e2e'
