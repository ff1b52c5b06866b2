#!/usr/bin/env bash
# Compiles the codec interface headers (as C and as C++) and the engine's sources for a 32-bit
# x86 target, where the headers assert the records' sizes and offsets of the device.
# Usage: check_device_layout.sh SOURCE_DIR JNI_INCLUDE_DIR LOG_INCLUDE_DIR. Exit 77: no -m32.
set -euo pipefail
src=$1 jni_include=$2 log_include=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo 'int main(void) { return 0; }' > "$work/probe.c"
if ! gcc -m32 -c "$work/probe.c" -o "$work/probe.o" 2> /dev/null; then
  echo "no 32-bit compiler here (g++-multilib); skipped"
  exit 77
fi

for h in "$src"/codec/interface/*.h; do echo "#include \"$h\""; done > "$work/headers.c"
gcc -m32 -std=c11 -Wall -Wextra -fsyntax-only "$work/headers.c"
g++ -m32 -std=c++20 -Wall -Wextra -fsyntax-only -x c++ "$work/headers.c"
# The engine includes the interface as "codec/<name>.h", as through the build's link to it.
mkdir "$work/include" && ln -s "$src/codec/interface" "$work/include/codec"
g++ -m32 -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I"$src/engine" -I"$src/jni" \
    -I"$work/include" -I"$src/include" -I"$log_include" -I"$jni_include" -I"$jni_include/linux" \
    "$src"/engine/*.cpp "$src"/engine/mp3_header_analysis/*.cpp "$src"/jni/*.cpp
echo "codec records and engine sources compile for 32-bit x86"
