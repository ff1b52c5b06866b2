#!/usr/bin/env bash
# Builds the minimal static FFmpeg that the codec library and the gain library link: Debian's
# own source (scripts/fetch-ffmpeg-source.sh) with only the demuxers, decoders and parsers this
# project reads, as static position-independent archives, installed into OUT_DIR (include/,
# lib/). One build serves every build folder of one architecture (CMake calls this at configure
# time); it is redone only when its key changes: the Debian version, this configure line, the
# compiler and the assembler. A lock keeps two build folders from building it at once.
# Usage: build-ffmpeg.sh amd64|i386 OUT_DIR
#        build-ffmpeg.sh --components    prints the enabled components, one per line
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# What is decoded. The codec library: MP3, ADTS AAC, FLAC, WMA 1 and 2 in ASF. The gain
# measurement adds MP4/M4A, Ogg, WAV, AIFF and their codecs, and resamples with libswresample.
# Extend these lists, and nothing else, to decode more.
demuxers=(aac aiff asf flac mov mp3 ogg wav)
decoders=(aac alac flac mp3float opus vorbis wmav1 wmav2
          pcm_s16le pcm_s16be pcm_s24le pcm_s24be pcm_s32le pcm_s32be pcm_f32le pcm_f32be pcm_u8)
parsers=(aac flac mpegaudio opus vorbis)
protocols=(file)

if [[ ${1:-} == --components ]]; then
  printf 'demuxer %s\n' "${demuxers[@]}"
  printf 'decoder %s\n' "${decoders[@]}"
  printf 'parser %s\n' "${parsers[@]}"
  printf 'protocol %s\n' "${protocols[@]}"
  exit 0
fi
[[ $# -eq 2 && ( $1 == amd64 || $1 == i386 ) ]] ||
  { echo "usage: build-ffmpeg.sh amd64|i386 OUT_DIR" >&2; exit 2; }
arch=$1 out=$2

source_dir=$("$root/scripts/fetch-ffmpeg-source.sh" --dir)
[[ -f $source_dir/.debian-version ]] ||
  { echo "build-ffmpeg.sh: no FFmpeg source in $source_dir: run scripts/install-deps.sh" >&2; exit 1; }
command -v nasm > /dev/null ||
  { echo "build-ffmpeg.sh: nasm is missing: run scripts/install-deps.sh" >&2; exit 1; }

join() { local IFS=,; echo "$*"; }
# No --enable-hardcoded-tables: it saves half a millisecond at the first MP3 decoder of a
# process, but its CRC tables are the byte-at-a-time ones, and a FLAC analysis, which checks
# the CRC-16 of the frames it reads, takes 0.8 ms longer.
flags=(--disable-everything --disable-programs --disable-doc --disable-network
       --disable-autodetect --disable-avdevice --disable-avfilter --disable-swscale
       --disable-postproc --enable-pic --enable-static --disable-shared
       --enable-demuxer="$(join "${demuxers[@]}")" --enable-decoder="$(join "${decoders[@]}")"
       --enable-parser="$(join "${parsers[@]}")" --enable-protocol="$(join "${protocols[@]}")")
# The device's 32-bit x86: plain -m32, as Debian's i386 build has it (i686, x87 doubles), with
# the same x86 assembly, so that every sample is the one Debian's i386 libavcodec gives.
[[ $arch == i386 ]] &&
  flags+=(--arch=x86_32 --target-os=linux --enable-cross-compile --extra-cflags=-m32 --extra-ldflags=-m32)

key=$(printf '%s\n' "$(< "$source_dir/.debian-version")" "${flags[@]}" "$(gcc --version | head -1)" \
      "$(nasm -v)")
mkdir -p "$out"
exec 9> "$out/.lock"
flock 9
if [[ -f $out/.key && $(< "$out/.key") == "$key" && -f $out/lib/libavcodec.a ]]; then
  exit 0
fi

# Every core, unless FFMPEG_JOBS says otherwise; a make that runs CMake hands down no jobserver.
jobs=${FFMPEG_JOBS:-$(nproc)}
unset MAKEFLAGS MFLAGS MAKELEVEL
echo "building FFmpeg's decoders for $arch from Debian's source, once: about a minute" \
     "($jobs jobs); every later build reuses $out"
start=$SECONDS
rm -rf "$out/build" "$out/include" "$out/lib" "$out/.key"
mkdir -p "$out/build"

# On a terminal, one line that says which step runs, how many files are compiled and for how
# long, redrawn every second; elsewhere (a log) only the first and last lines.
progress() { # step log
  [[ -t 1 ]] || return 0
  local done=""
  [[ $1 == compiling ]] &&
    done=", $(grep -c -E '^(CC|CXX|AS|X86ASM)[[:space:]]' "$2" 2>/dev/null || true) files done"
  printf '\r  %s%s, %d s ' "$1" "$done" $((SECONDS - start))
}
# Runs a step in the background and shows its progress until it ends; its status is the step's.
with_progress() { # step log command...
  local step=$1 log=$2 pid status=0
  shift 2
  "$@" > "$log" 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    progress "$step" "$log"
    sleep 1
  done
  wait "$pid" || status=$?
  progress "$step" "$log"
  [[ -t 1 ]] && printf '\n'
  return "$status"
}
configure_ffmpeg() { cd "$out/build" && "$source_dir/configure" --prefix="$out" "${flags[@]}"; }
with_progress configuring "$out/build/configure.log" configure_ffmpeg ||
  { tail -30 "$out/build/configure.log"; tail -30 "$out/build/ffbuild/config.log" 2>/dev/null; exit 1; }
with_progress compiling "$out/build/make.log" make -C "$out/build" -j "$jobs" ||
  { tail -40 "$out/build/make.log"; exit 1; }
make -C "$out/build" install > "$out/build/install.log" 2>&1 ||
  { tail -40 "$out/build/install.log"; exit 1; }
echo "$key" > "$out/.key"
echo "built the minimal FFmpeg for $arch in $((SECONDS - start)) s"
