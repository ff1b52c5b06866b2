# 32-bit ARM Linux (armeabi-v7a's ABI: ILP32 like the device's x86, unsigned char, stricter
# alignment), cross-compiled with clang against the armhf packages (dpkg --add-architecture
# armhf), and run under qemu-user. Builds what needs no FFmpeg (AMPLORA_ENGINE_ONLY). Used as:
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
set(AMPLORA_CROSS_TRIPLE arm-linux-gnueabihf)
set(AMPLORA_CROSS_QEMU qemu-arm)
set(AMPLORA_CROSS_FLAGS "-march=armv7-a -mfpu=neon -mfloat-abi=hard")
include(${CMAKE_CURRENT_LIST_DIR}/arm-cross.cmake)
