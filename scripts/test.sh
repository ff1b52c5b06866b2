#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the full suite on the normal build,
# then the unit, codec and end-to-end tests again under AddressSanitizer, LeakSanitizer and UBSan,
# once more built for the device's 32-bit x86 ABI, the guard's tests under ThreadSanitizer, the
# lint checks, and a short fuzzing run of every harness. Every build treats warnings as errors.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
# The passes after the first build without debug information and at light optimisation: they
# are there to run the tests, and this halves their build time.
quick=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE=-O1 -DCMAKE_CXX_FLAGS_RELEASE=-O1)

"$root/scripts/install-deps.sh" --i386 --fuzz

# The minimal static FFmpeg of each architecture, once: every build folder below reuses it (the
# configure of each calls the same script, which finds it built).
"$root/scripts/build-ffmpeg.sh" amd64 "$root/build-ffmpeg/amd64"
"$root/scripts/build-ffmpeg.sh" i386 "$root/build-ffmpeg/i386"

"$root/scripts/build.sh" "$root/build" -DAMPLORA_WERROR=ON
ctest --test-dir "$root/build" -j "$jobs" --output-on-failure

# Only what the sanitized tests run: the JVM test and the benchmarks stay with the first build.
"$root/scripts/build.sh" "$root/build-asan" "${quick[@]}" -DAMPLORA_SANITIZE=ON -DAMPLORA_WERROR=ON -- \
  amplora_unit_tests amplora_guard_tests amplora_codec_tests amplora_e2e_tests amplora_accuracy_tests \
  amplora_codec_loader_tests amplora AmploraLib
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build-asan" -j "$jobs" --output-on-failure -L 'unit|codec|e2e'

# The device's ABI: 32-bit x86 against Debian's i386 libraries. Only what those tests run: the JVM
# on the PATH is the host's 64-bit one.
"$root/scripts/build.sh" "$root/build-i386" "${quick[@]}" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i386-linux.cmake" \
  -DAMPLORA_WERROR=ON -- \
  amplora_unit_tests amplora_guard_tests amplora_codec_tests amplora_e2e_tests amplora_accuracy_tests \
  amplora_codec_loader_tests amplora AmploraLib
ctest --test-dir "$root/build-i386" -j "$jobs" --output-on-failure -L 'unit|codec|e2e'
lib32=$root/build-i386/jni/libAmploraLib.so
elf_header=$(readelf -h "$lib32")
[[ $elf_header =~ Class:\ +ELF32 && $elf_header =~ Machine:\ +Intel\ 80386 ]] ||
  { echo "$lib32 is not a 32-bit x86 library" >&2; exit 1; }
bash "$root/tests/check_exports.sh" "$lib32" "$root/tests/exports.txt"

# The guard's tests and the stress test of many threads calling the guarded analysis at once;
# any report of ThreadSanitizer fails the test.
"$root/scripts/build.sh" "$root/build-tsan" "${quick[@]}" -DAMPLORA_TSAN=ON -DAMPLORA_WERROR=ON -- \
  amplora_guard_tests amplora_stress_tests
ctest --test-dir "$root/build-tsan" -j "$jobs" --output-on-failure -R '^Guard'

# The layout (.clang-format; scripts/format.sh fixes it) and the clang-tidy checks.
"$root/scripts/lint.sh"

# A short fuzzing run of every harness (scripts/fuzz.sh), on the fixtures made above.
AMPLORA_FIXTURES="$root/build/fixtures" "$root/scripts/fuzz.sh" 30
