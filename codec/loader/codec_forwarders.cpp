// The codec interface as the engine calls it, each function forwarded to the codec library
// opened at run time (codec_library.h).
#include "codec_library.h"

using amplora::codec_loader::CodecFunctions;

extern "C" {

#define AMPLORA_CODEC_FORWARDER(result, name, params, args, on_missing, may_open)                  \
    result name params {                                                                           \
        const CodecFunctions *codec = (may_open) ? amplora::codec_loader::open_codec_library()     \
                                                 : amplora::codec_loader::opened_codec_library();  \
        if (codec == nullptr || codec->name == nullptr) return on_missing;                         \
        return codec->name args;                                                                   \
    }
AMPLORA_CODEC_FUNCTIONS(AMPLORA_CODEC_FORWARDER)
AMPLORA_CODEC_OPTIONAL_FUNCTIONS(AMPLORA_CODEC_FORWARDER)
#undef AMPLORA_CODEC_FORWARDER

}  // extern "C"
