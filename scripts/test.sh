#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the full suite on the normal build,
# then the unit, codec, end-to-end and gain tests again under AddressSanitizer, LeakSanitizer and
# UBSan, once more built for the device's 32-bit x86 ABI, the FFmpeg-free suites on 64-bit and
# 32-bit ARM under qemu-user, the guard's tests under ThreadSanitizer, the lint checks, and a
# short fuzzing run of every harness. Every build treats warnings as errors.
#
# Each pass is its presets in CMakePresets.json (configure, build and test presets of one name),
# so that `cmake --preset X && cmake --build --preset X && ctest --preset X` runs it alone. The
# passes share the minimal FFmpeg of each architecture and one folder of test fixtures, made once.
# Prints a line with each pass's seconds as it ends, and all of them at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
# Seconds of fuzzing for each harness.
fuzz_seconds=15

start=$SECONDS
timings=()
pass() { # name command...
  local name=$1 began=$SECONDS
  shift
  echo "== $name"
  "$@"
  timings+=("$(printf '%-20s %5d s' "$name" $((SECONDS - began)))")
  echo "== $name: $((SECONDS - began)) s (at $((SECONDS - start)) s)"
}
# Configures, builds and tests one pass from its presets.
preset_pass() { # preset
  (
    cd "$root"
    cmake --preset "$1" > /dev/null
    cmake --build --preset "$1" -j "$jobs"
    ctest --preset "$1" -j "$jobs"
  )
}
pass deps "$root/scripts/install-deps.sh" --i386 --fuzz --arm

# The minimal static FFmpeg of each architecture, once: every build folder reuses it (the
# configure of each calls the same script, which finds it built). The two at once, so that the
# one-core configure of each overlaps the other's compiling.
ffmpeg_builds() {
  local i386_build status=0
  "$root/scripts/build-ffmpeg.sh" i386 "$root/build-ffmpeg/i386" &
  i386_build=$!
  "$root/scripts/build-ffmpeg.sh" amd64 "$root/build-ffmpeg/amd64" || status=$?
  wait "$i386_build" || status=$?
  return "$status"
}
pass ffmpeg ffmpeg_builds

pass normal preset_pass normal
pass asan preset_pass asan

# The device's ABI, and its library's class, machine and exports.
i386_pass() {
  preset_pass i386
  local lib32=$root/build-i386/jni/libAmploraLib.so elf_header
  elf_header=$(readelf -h "$lib32")
  [[ $elf_header =~ Class:\ +ELF32 && $elf_header =~ Machine:\ +Intel\ 80386 ]] ||
    { echo "$lib32 is not a 32-bit x86 library" >&2; return 1; }
  bash "$root/tests/check_exports.sh" "$lib32" "$root/tests/exports.txt"
}
pass i386 i386_pass

# arm64-v8a's and armeabi-v7a's ABIs: clang's cross builds of what needs no FFmpeg (the library,
# the engine's and guard's tests, the header analyses end to end, the exports), run under qemu-user.
declare -A arm_machine=([aarch64-linux-gnu]='ELF64.*Machine: +AArch64'
                        [arm-linux-gnueabihf]='ELF32.*Machine: +ARM.*Version5 EABI, hard-float')
arm_pass() { # triple
  preset_pass "$1"
  [[ $(readelf -h "$root/build-$1/jni/libAmploraLib.so") =~ ${arm_machine[$1]} ]] ||
    { echo "build-$1/jni/libAmploraLib.so is not a $1 library" >&2; return 1; }
}
for triple in aarch64-linux-gnu arm-linux-gnueabihf; do pass "$triple" arm_pass "$triple"; done

# The guard's tests and the stress test of many threads calling the guarded analysis at once;
# any report of ThreadSanitizer fails the test.
pass tsan preset_pass tsan

# The layout (.clang-format; scripts/format.sh fixes it) and the clang-tidy checks.
pass lint "$root/scripts/lint.sh"

# A short fuzzing run of every harness (scripts/fuzz.sh), on the fixtures made above.
pass fuzz "$root/scripts/fuzz.sh" "$fuzz_seconds"

echo "== every pass passed, in $((SECONDS - start)) s:"
printf '%s\n' "${timings[@]}"
