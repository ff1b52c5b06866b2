# What the two ARM toolchain files share; they set AMPLORA_CROSS_TRIPLE, AMPLORA_CROSS_QEMU and
# optionally AMPLORA_CROSS_FLAGS first.
#
# Clang cross-compiles for the triple against Debian's multiarch packages of that architecture
# (libc6-dev, libstdc++-12-dev, libgcc-12-dev, GoogleTest, liblog: scripts/install-deps.sh --arm),
# and lld links. Debian's GCC cross compilers would do too, but they cannot be installed beside
# g++-multilib, which the i386 build needs.
set(CMAKE_SYSTEM_NAME Linux)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR ${AMPLORA_CROSS_TRIPLE})
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${AMPLORA_CROSS_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${AMPLORA_CROSS_TRIPLE})
set(CMAKE_LIBRARY_ARCHITECTURE ${AMPLORA_CROSS_TRIPLE})
if(AMPLORA_CROSS_FLAGS)
  set(CMAKE_C_FLAGS_INIT ${AMPLORA_CROSS_FLAGS})
  set(CMAKE_CXX_FLAGS_INIT ${AMPLORA_CROSS_FLAGS})
endif()
set(CMAKE_EXE_LINKER_FLAGS_INIT -fuse-ld=lld)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -fuse-ld=lld)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -fuse-ld=lld)
# The host's own programs (bash, ffmpeg for the fixtures) stay the host's; libraries, headers
# and packages come from the target's multiarch folders.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${AMPLORA_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
# Test programs run under qemu-user. The target's loader and C library are installed at their
# multiarch paths (/lib/ld-linux-aarch64.so.1, /lib/ld-linux-armhf.so.3), where qemu finds them
# without a -L root.
set(CMAKE_CROSSCOMPILING_EMULATOR ${AMPLORA_CROSS_QEMU})
# FFmpeg is not built for ARM here: only what needs none.
set(AMPLORA_ENGINE_ONLY ON CACHE BOOL "" FORCE)
