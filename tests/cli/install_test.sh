#!/usr/bin/env bash
# The install: `cmake --install` into a fresh prefix, then the installed tool, its manual
# page, the pkg-config file and a C program built with its flags, each as a user finds them.
# Usage: install_test.sh BUILD_DIR FIXTURES_DIR VERSION C_COMPILER
set -uo pipefail
build=$1 fixtures=$2 version=$3 cc=$4
source "$(dirname "$0")/checks.sh"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" > "$prefix.log" 2>&1
check "cmake --install: $(tail -3 "$prefix.log")" test $? -eq 0
rm -f "$prefix.log"
for link in "$prefix"/bin/*.so; do
  check "$link leads to a library" test -f "$link"
done
# Installed binaries are stripped, whatever the build type.
for binary in "$prefix/bin/amplora" "$prefix"/lib/*.so; do
  check "$binary carries no debug information" \
    bash -c '! readelf -S "$1" | grep -q -e "\.debug_info" -e "\.symtab"' _ "$binary"
done

export PATH=$prefix/bin:$PATH
check "amplora --version" test "$(amplora --version)" = "amplora $version"
check "the tool on the PATH is the installed one" test "$(command -v amplora)" = "$prefix/bin/amplora"
# The installed tool finds the codec library: a FLAC song gives the figure of the built tool.
figure=$(amplora -q "$fixtures/sine30_stereo_16.flac")
check "the installed tool decodes: '$figure'" \
  test "${figure%%$'\t'*}" -gt 0 -a "$figure" = "$("$build/tools/amplora/amplora" -q "$fixtures/sine30_stereo_16.flac")"
check "the installed tool's header commands" grep -q '"sample_rate": 44100' <<< "$(amplora info --json "$fixtures/song90_cbr128.mp3")"
# amplora-dist runs from the prefix, with its package from there, and its chunk's records are
# the installed tool's.
song=$fixtures/sine30_stereo_16.flac
amplora-dist plan --chunk-songs 1 - "$prefix/run" <<< "$song" 2> /dev/null &&
  amplora-dist chunk "$prefix/run" 0 > /dev/null 2>&1
check "amplora-dist from the prefix runs a chunk" \
  test "$(amplora-dist merge "$prefix/run" -o - 2> /dev/null)" = "$(amplora --jsonl -q "$song")"

page=$(MANWIDTH=80 man -l "$prefix/share/man/man1/amplora.1" 2> /dev/null)
check "man -l shows amplora(1)" grep -q '^AMPLORA(1)' <<< "$page"
check "the manual holds every command's options" \
  bash -c 'grep -q -- "--files-from" <<< "$1" && grep -q -- "--interval N" <<< "$1" && grep -q -- "--target LUFS" <<< "$1"' _ "$page"

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
check "pkg-config --cflags --libs amplora" \
  test "$(pkg-config --cflags --libs amplora | xargs)" = "-I$prefix/include -L$prefix/lib -lAmploraLib"
check "pkg-config --modversion amplora" test "$(pkg-config --modversion amplora)" = "$version"

# A C program built with those flags alone: where the audio of a tagged song starts, as the
# installed tool says it.
cat > "$prefix/audio_start.c" <<'C'
#include <amplora/amplora.h>
#include <stdio.h>

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    printf("%d\n", MelvariInit(argv[1]));
    return 0;
}
C
# shellcheck disable=SC2046  # the flags are words
"$cc" -std=c99 -Wall -Werror -o "$prefix/audio_start" "$prefix/audio_start.c" \
  $(pkg-config --cflags --libs amplora) -Wl,-rpath,"$prefix/lib"
check "a C program builds with the pkg-config flags" test $? -eq 0
tagged=$fixtures/song90_cbr128_id3.mp3
start=$("$prefix/audio_start" "$tagged")
check "MelvariInit through the installed library: '$start'" \
  grep -q "^audio starts at: byte $start\$" <<< "$(amplora info "$tagged")"
check "the program uses the installed library" \
  grep -q "$prefix/lib/libAmploraLib.so" <<< "$(ldd "$prefix/audio_start")"
check "and the tagged song's audio does not start at 0" test "${start:-0}" -gt 0

# The log as amplora.h says a C caller controls it: on stderr by default, silent after liblog's
# minimum priority is set to ANDROID_LOG_SILENT.
cat > "$prefix/quiet_log.c" <<'C'
#include <amplora/amplora.h>
#include <android/log.h>
#include <stdlib.h>

int main(int argc, char **argv) {
    if (argc == 3) __android_log_set_minimum_priority(ANDROID_LOG_SILENT);
    free(MelvariEXE(argv[1]));
    return 0;
}
C
android_libs=/usr/lib/$("$cc" -print-multiarch)/android
# shellcheck disable=SC2046  # the flags are words
"$cc" -std=c99 -Wall -Werror -o "$prefix/quiet_log" "$prefix/quiet_log.c" -I/usr/include/android \
  $(pkg-config --cflags --libs amplora) -L"$android_libs" -llog \
  -Wl,-rpath,"$prefix/lib" -Wl,-rpath,"$android_libs"
check "a C program builds with liblog's flags" test $? -eq 0
check "the section map logs on stderr by default" \
  grep -q "jni" <<< "$("$prefix/quiet_log" "$fixtures/song90_cbr128.mp3" 2>&1 > /dev/null)"
check "and nothing once liblog's minimum priority is ANDROID_LOG_SILENT" \
  test -z "$("$prefix/quiet_log" "$fixtures/song90_cbr128.mp3" silent 2>&1 > /dev/null)"

# Run paths: an empty entry names the current folder, whose libraries would then be loaded
# before the system's. From a folder that holds a broken libstdc++, the built and the installed
# tool still start; neither library's run path has such an entry.
cwd_trap=$prefix/cwd_trap
mkdir "$cwd_trap"
: > "$cwd_trap/libstdc++.so.6"
for tool in "$build/tools/amplora/amplora" "$prefix/bin/amplora"; do
  check "$tool ignores the current folder's libraries" \
    bash -c 'cd "$1" && "$2" --version > /dev/null' _ "$cwd_trap" "$tool"
done
for library in "$build/jni/libAmploraLib.so" "$prefix/lib/libAmploraLib.so"; do
  check "$library's run path names no current folder" \
    bash -c '[[ ":$(readelf -d "$1" | sed -n "s/.*(RUNPATH).*\[\(.*\)\]\$/\1/p"):" != *::* ]]' _ \
    "$library"
done

report_checks
