// What two audio streams' parameters must share for their packets to decode alike, as the
// demuxer gives them.
#ifndef AMPLORA_GAIN_PROOF_STREAM_PARAMETERS_H
#define AMPLORA_GAIN_PROOF_STREAM_PARAMETERS_H

#include <string>

extern "C" {
#include <libavcodec/codec_par.h>
}

namespace amplora::gain {

// The first parameter in which the copy's stream differs from the song's, named in a few words
// ("sample rate", "codec data"); empty when they are the same. A Vorbis stream's codec data
// holds its three headers, of which the comment header is its tags: only the identification
// and the setup headers are compared.
// With `opus_output_gain_may_differ`, an Opus stream's header may differ in its output gain
// (bytes 16 and 17), which a tag write was asked to set.
std::string parameter_difference(const AVCodecParameters &song, const AVCodecParameters &copy,
                                 bool opus_output_gain_may_differ = false);

}  // namespace amplora::gain

#endif
