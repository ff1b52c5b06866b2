#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test Amplora (needs root or sudo), and
# fetches Debian's FFmpeg source at the version of the installed libavcodec-dev, from which the
# build makes the FFmpeg it links into the codec and gain libraries (scripts/build-ffmpeg.sh).
# Usage: install-deps.sh [--i386] [--fuzz] [--arm]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(cmake make g++ pkg-config libgtest-dev libgmock-dev android-liblog-dev
          libavcodec-dev libavformat-dev libavutil-dev libswresample-dev ffmpeg
          openjdk-17-jdk-headless g++-multilib lame clang clang-tidy clang-format)
packages+=(librsvg2-bin python3)  # the tool's picture test renders its SVG and reads the PNG
packages+=(jq)  # the gain command line test reads its JSON records with it
packages+=(chromium)  # the library report's and the pictures' tests run in headless Chromium
# `amplora gain`: libebur128 measures, TagLib tags; loudgain is the peer its tests compare with.
packages+=(libebur128-dev libtag1-dev loudgain)
# The tag writer's tests: songs first tagged by the other taggers (mp3gain, metaflac and flac,
# vorbisgain), read back by the players (GStreamer's rgvolume through Debian's python3, mpv)
# and by mutagen.
packages+=(mp3gain flac vorbisgain gstreamer1.0-plugins-base gstreamer1.0-plugins-good
           gstreamer1.0-tools python3-gst-1.0 python3-mutagen mpv)
# The command line and the JSON of the reports, the man page made from --help.
packages+=(libcli11-dev nlohmann-json3-dev help2man man-db)
# The tool's cache of many records is an SQLite database (tools/amplora/reports/sqlite_cache_store.h).
packages+=(libsqlite3-dev)
# scripts/coverage.sh reports line coverage with gcovr.
packages+=(gcovr)
# amplora-dist runs the tool's chunks on Dask (dask-scheduler, dask-worker); its tests start a
# local cluster under Debian's python3.
packages+=(python3-distributed)
# The static FFmpeg built from Debian's source: apt-get source unpacks with dpkg-source (xz),
# and the x86 assembly needs nasm.
packages+=(dpkg-dev xz-utils nasm)
# --i386: also the i386 libraries of the 32-bit build (cmake/i386-linux.cmake), beside the host's.
i386_packages=(libavcodec-dev:i386 libavformat-dev:i386 libavutil-dev:i386 libswresample-dev:i386
               libgtest-dev:i386 libgmock-dev:i386 android-liblog-dev:i386
               libebur128-dev:i386 libtag1-dev:i386 libsqlite3-dev:i386)
# --fuzz: also clang and its fuzzer and sanitizer runtimes, for scripts/fuzz.sh.
fuzz_packages=(clang libclang-rt-14-dev)
# --arm: clang's cross builds for 64-bit and 32-bit ARM (cmake/aarch64-linux-gnu.cmake,
# cmake/arm-linux-gnueabihf.cmake): the targets' C and C++ libraries, GoogleTest and liblog, and
# qemu-user to run them. Debian's GCC cross compilers would remove g++-multilib.
arm_packages=(clang lld qemu-user)
for a in arm64 armhf; do
  arm_packages+=(libc6-dev:$a libstdc++-12-dev:$a libgcc-12-dev:$a libgtest-dev:$a libgmock-dev:$a
                 android-liblog-dev:$a)
done
for arg in "$@"; do
  if [[ $arg == --i386 ]]; then packages+=("${i386_packages[@]}"); fi
  if [[ $arg == --arm ]]; then packages+=("${arm_packages[@]}"); fi
  if [[ $arg == --fuzz ]]; then packages+=("${fuzz_packages[@]}"); fi
done

sudo=""
[[ $(id -u) -ne 0 ]] && sudo=sudo

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "installing: ${missing[*]}"
  for a in i386 arm64 armhf; do
    if [[ " ${missing[*]}" == *:$a* ]] && ! dpkg --print-foreign-architectures | grep -qx $a; then
      $sudo dpkg --add-architecture $a
    fi
  done
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

"$root/scripts/fetch-ffmpeg-source.sh"
