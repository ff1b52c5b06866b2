// The codec library, opened at run time on the first call that needs it, so that a program
// that never decodes (the header analyses, the tool's header commands) never loads FFmpeg.
//
// The library is looked for in one place only: the file named AMPLORA_CODEC_LIBRARY_FILE
// (libamplora_codec_ffmpeg.so) in the folder of the binary that holds this code
// (libAmploraLib.so, or the amplora program), opened as $ORIGIN/ that file. It must export the
// interface version this build has (codec/codec_abi.h) and every required function. When it is
// missing, of another version or lacks a function, every attempt logs one error line and the
// calls that need it fail as the interface allows: start-up gives -1, create gives null, so
// every decoding analysis returns 0.
#ifndef AMPLORA_CODEC_LOADER_CODEC_LIBRARY_H
#define AMPLORA_CODEC_LOADER_CODEC_LIBRARY_H

#include "codec_functions.h"

namespace amplora::codec_loader {

// Each pointer has the type of the interface's own declaration of its function. (The name is
// a member's name here: it cannot stand in parentheses.)
struct CodecFunctions {
// NOLINTBEGIN(bugprone-macro-parentheses)
#define AMPLORA_CODEC_POINTER(result, name, params, args, on_missing, may_open)                    \
    decltype(&::name) name;
    // NOLINTEND(bugprone-macro-parentheses)
    AMPLORA_CODEC_FUNCTIONS(AMPLORA_CODEC_POINTER)
    AMPLORA_CODEC_OPTIONAL_FUNCTIONS(AMPLORA_CODEC_POINTER)  // null when the library has none
#undef AMPLORA_CODEC_POINTER
};

// The functions of the open library, opening it first; null when it cannot be opened. Like all
// of the engine, reached by one analysis at a time.
const CodecFunctions *open_codec_library();
// The functions of the library when it is already open, else null (nothing is opened).
const CodecFunctions *opened_codec_library();

}  // namespace amplora::codec_loader

#endif
