// The interface version this codec library was built for (codec/codec_abi.h). A build may
// name another (AMPLORA_CODEC_ABI_VERSION_BUILT): the loader's tests make a stale library so.
#include "codec/codec_abi.h"

#ifndef AMPLORA_CODEC_ABI_VERSION_BUILT
#define AMPLORA_CODEC_ABI_VERSION_BUILT AMPLORA_CODEC_ABI_VERSION
#endif

extern "C" {
extern const int amplora_codec_abi_version;
const int amplora_codec_abi_version = AMPLORA_CODEC_ABI_VERSION_BUILT;
}
