// The sizes an ASF header states, checked before FFmpeg reads the header. FFmpeg sizes some of
// its allocations by them: a stream properties object's type-specific data length becomes the
// size of the stream's codec data for some format tags (a 700-byte file asked for 778 MB).
#ifndef AMPLORA_CODEC_FFMPEG_DEMUX_ASF_HEADER_CHECK_H
#define AMPLORA_CODEC_FFMPEG_DEMUX_ASF_HEADER_CHECK_H

#include "codec/scmn_mfal.h"

namespace amplora::codec {

// False when the header object claims more bytes than the file has, or a stream properties
// object among those FFmpeg reads as the header's (at any depth, up to the data object) claims
// more than the file or than itself holds. True for anything else, a file that is no ASF or
// cannot be read included: FFmpeg refuses those itself.
bool asf_header_sizes_hold(SCMN_MFAL *table);

}  // namespace amplora::codec

#endif
