# The FFmpeg that ships inside the codec library and the gain library: Debian's own source at the
# version of the installed libavcodec-dev, configured with only what this project decodes, and
# built as static archives by scripts/build-ffmpeg.sh (its lists are the one place that says
# what is enabled). Loading Debian's shared FFmpeg costs tens of milliseconds and pulls in
# about a hundred libraries; this costs nothing at load time.
#
# One build per architecture, shared by every build folder of the checkout (normal, sanitized,
# thread-sanitized, fuzz): it is not instrumented, and the script redoes it only when its key
# (version, configure line, compiler, assembler) changes.
#
# Defines amplora_ffmpeg_static, to link privately with -Wl,--exclude-libs,ALL so that none of
# its symbols leaves the library that links it. Debian's shared FFmpeg (PkgConfig::FFMPEG) stays
# the tests' and benchmarks' reference decode: a separately built decoder of the same version.
include_guard(GLOBAL)

set(AMPLORA_FFMPEG_ROOT ${PROJECT_SOURCE_DIR}/build-ffmpeg
    CACHE PATH "Where the minimal static FFmpeg is built, one folder per architecture")
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(AMPLORA_FFMPEG_ARCH i386)
else()
  set(AMPLORA_FFMPEG_ARCH amd64)
endif()
set(AMPLORA_FFMPEG_DIR ${AMPLORA_FFMPEG_ROOT}/${AMPLORA_FFMPEG_ARCH})

# A change of either script reconfigures, and the build script then decides whether to rebuild.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/scripts/build-ffmpeg.sh ${PROJECT_SOURCE_DIR}/scripts/fetch-ffmpeg-source.sh)
execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/build-ffmpeg.sh ${AMPLORA_FFMPEG_ARCH}
                        ${AMPLORA_FFMPEG_DIR}
                RESULT_VARIABLE amplora_ffmpeg_result)
if(NOT amplora_ffmpeg_result EQUAL 0)
  message(FATAL_ERROR "The minimal FFmpeg did not build (scripts/build-ffmpeg.sh "
          "${AMPLORA_FFMPEG_ARCH} ${AMPLORA_FFMPEG_DIR}); its logs are in ${AMPLORA_FFMPEG_DIR}/build")
endif()

# The archives in link order, each after the ones that use it.
set(amplora_ffmpeg_after "m;pthread")
foreach(library avutil swresample avcodec avformat)
  add_library(amplora_ffmpeg_${library} STATIC IMPORTED GLOBAL)
  set_target_properties(amplora_ffmpeg_${library} PROPERTIES
    IMPORTED_LOCATION ${AMPLORA_FFMPEG_DIR}/lib/lib${library}.a
    INTERFACE_INCLUDE_DIRECTORIES ${AMPLORA_FFMPEG_DIR}/include
    INTERFACE_LINK_LIBRARIES "${amplora_ffmpeg_after}")
  set(amplora_ffmpeg_after "amplora_ffmpeg_${library};${amplora_ffmpeg_after}")
endforeach()
add_library(amplora_ffmpeg_static INTERFACE IMPORTED GLOBAL)
set_target_properties(amplora_ffmpeg_static PROPERTIES INTERFACE_LINK_LIBRARIES
                      "amplora_ffmpeg_avformat;amplora_ffmpeg_avcodec;amplora_ffmpeg_swresample;amplora_ffmpeg_avutil")
# On 32-bit x86, FFmpeg's assembly is not position-independent: a library that links it carries
# text relocations, as Debian's own i386 libavcodec does. Without the assembly the samples differ
# from Debian's by one step in the last bit, so the relocations are accepted, and said so.
if(AMPLORA_FFMPEG_ARCH STREQUAL "i386")
  set_property(TARGET amplora_ffmpeg_static APPEND PROPERTY INTERFACE_LINK_OPTIONS -Wl,-z,notext)
endif()
