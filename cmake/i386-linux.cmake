# 32-bit x86 Linux, the device's ABI (4-byte long and pointers), against Debian's i386
# packages (dpkg --add-architecture i386). Used as:
#   cmake -S . -B build-i386 -DCMAKE_TOOLCHAIN_FILE=cmake/i386-linux.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
# The device's x86 ABI: SSSE3 is there and doubles are computed in SSE registers at their own
# precision. Plain -m32 would use the x87 unit, whose 80-bit intermediates change the last bit
# of sums such as the gain smoothing's.
set(AMPLORA_I386_FLAGS "-m32 -march=i686 -mssse3 -mfpmath=sse")
set(CMAKE_C_FLAGS_INIT ${AMPLORA_I386_FLAGS})
set(CMAKE_CXX_FLAGS_INIT ${AMPLORA_I386_FLAGS})
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -m32)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

# Only the i386 .pc files: the host's would hand the 64-bit libraries to the linker.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig)

# The host's own programs (ffmpeg for the fixtures, javac for jni.h) stay 64-bit.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
