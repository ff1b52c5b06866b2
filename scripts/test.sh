#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the full suite on the normal build,
# then the unit, codec and end-to-end tests again under AddressSanitizer, LeakSanitizer and UBSan,
# once more built for the device's 32-bit x86 ABI, the FFmpeg-free suites on 64-bit and 32-bit ARM
# under qemu-user, the guard's tests under ThreadSanitizer, the lint checks, and a short fuzzing
# run of every harness. Every build treats warnings as errors.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
# Each pass configures from its preset (CMakePresets.json); those after the first build without
# debug information and at light optimisation: they are there to run the tests.

"$root/scripts/install-deps.sh" --i386 --fuzz --arm

# The minimal static FFmpeg of each architecture, once: every build folder below reuses it (the
# configure of each calls the same script, which finds it built).
"$root/scripts/build-ffmpeg.sh" amd64 "$root/build-ffmpeg/amd64"
"$root/scripts/build-ffmpeg.sh" i386 "$root/build-ffmpeg/i386"

"$root/scripts/build.sh" "$root/build" --preset normal
ctest --test-dir "$root/build" -j "$jobs" --output-on-failure

# The passes below use the fixtures the first build made (they are the same files in every build).
fixtures=(-DAMPLORA_FIXTURES_DIR="$root/build/fixtures")

# Only what the sanitized tests run: the JVM test and the benchmarks stay with the first build.
"$root/scripts/build.sh" "$root/build-asan" --preset asan "${fixtures[@]}" \
  -DAMPLORA_GAIN_FIXTURES_DIR="$root/build/gain_fixtures" -- \
  amplora_unit_tests amplora_guard_tests amplora_codec_tests amplora_e2e_tests amplora_accuracy_tests \
  amplora_codec_loader_tests amplora AmploraLib \
  amplora_gain amplora_gain_measure_tests amplora_gain_signal amplora_gain_tags_tests gain_tag_driver \
  amplora_cache_record_tests amplora_sqlite_cache_tests amplora_gain_proof_tests
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build-asan" -j "$jobs" --output-on-failure -L 'unit|codec|e2e|gain'

# The device's ABI: 32-bit x86 against Debian's i386 libraries. Only what those tests run: the JVM
# on the PATH is the host's 64-bit one.
"$root/scripts/build.sh" "$root/build-i386" --preset i386 "${fixtures[@]}" -- \
  amplora_unit_tests amplora_guard_tests amplora_codec_tests amplora_e2e_tests amplora_accuracy_tests \
  amplora_codec_loader_tests amplora AmploraLib
ctest --test-dir "$root/build-i386" -j "$jobs" --output-on-failure -L 'unit|codec|e2e'
lib32=$root/build-i386/jni/libAmploraLib.so
elf_header=$(readelf -h "$lib32")
[[ $elf_header =~ Class:\ +ELF32 && $elf_header =~ Machine:\ +Intel\ 80386 ]] ||
  { echo "$lib32 is not a 32-bit x86 library" >&2; exit 1; }
bash "$root/tests/check_exports.sh" "$lib32" "$root/tests/exports.txt"

# arm64-v8a's and armeabi-v7a's ABIs: clang's cross builds of what needs no FFmpeg (the library,
# the engine's and guard's tests, the header analyses end to end, the exports), run under qemu-user.
declare -A arm_machine=([aarch64-linux-gnu]='ELF64.*Machine: +AArch64'
                        [arm-linux-gnueabihf]='ELF32.*Machine: +ARM.*Version5 EABI, hard-float')
for triple in aarch64-linux-gnu arm-linux-gnueabihf; do
  "$root/scripts/build.sh" "$root/build-$triple" --preset "$triple"
  ctest --test-dir "$root/build-$triple" -j "$jobs" --output-on-failure
  [[ $(readelf -h "$root/build-$triple/jni/libAmploraLib.so") =~ ${arm_machine[$triple]} ]] ||
    { echo "build-$triple/jni/libAmploraLib.so is not a $triple library" >&2; exit 1; }
done

# The guard's tests and the stress test of many threads calling the guarded analysis at once;
# any report of ThreadSanitizer fails the test.
"$root/scripts/build.sh" "$root/build-tsan" --preset tsan -- \
  amplora_guard_tests amplora_stress_tests
ctest --test-dir "$root/build-tsan" -j "$jobs" --output-on-failure -R '^Guard'

# The layout (.clang-format; scripts/format.sh fixes it) and the clang-tidy checks.
"$root/scripts/lint.sh"

# A short fuzzing run of every harness (scripts/fuzz.sh), on the fixtures made above.
AMPLORA_FIXTURES="$root/build/fixtures" "$root/scripts/fuzz.sh" 15
