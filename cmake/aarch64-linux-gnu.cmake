# 64-bit ARM Linux (arm64-v8a's ABI: LP64, unsigned char), cross-compiled with clang against
# the arm64 packages (dpkg --add-architecture arm64), and run under qemu-user. Builds what
# needs no FFmpeg (AMPLORA_ENGINE_ONLY). Used as:
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(AMPLORA_CROSS_TRIPLE aarch64-linux-gnu)
set(AMPLORA_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/arm-cross.cmake)
