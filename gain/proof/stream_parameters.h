// What two audio streams' parameters must share for their packets to decode alike, as the
// demuxer gives them.
#ifndef AMPLORA_GAIN_PROOF_STREAM_PARAMETERS_H
#define AMPLORA_GAIN_PROOF_STREAM_PARAMETERS_H

#include <string>

extern "C" {
#include <libavcodec/codec_par.h>
}

namespace amplora_gain {

// The first parameter in which the copy's stream differs from the song's, named in a few words
// ("sample rate", "codec data"); empty when they are the same. A Vorbis stream's codec data
// holds its three headers, of which the comment header is its tags: only the identification
// and the setup headers are compared.
std::string parameter_difference(const AVCodecParameters &song, const AVCodecParameters &copy);

}  // namespace amplora_gain

#endif
