// Where every frame of an ADTS stream lies, in bytes and in samples, from its own headers. The
// container has no index and no length: FFmpeg estimates its duration from the bit rate of its
// first frames (off by half on some songs) and places a seek by that estimate, so the sampled
// mode walks the headers once and places its windows by the frames' true positions.
#ifndef AMPLORA_GAIN_MEASURE_ADTS_TIMELINE_H
#define AMPLORA_GAIN_MEASURE_ADTS_TIMELINE_H

#include <cstdint>
#include <optional>
#include <vector>

extern "C" {
#include <libavformat/avio.h>
}

namespace amplora::gain {

struct AdtsTimeline {
    int sample_rate = 0;                // of the headers (an HE-AAC decoder doubles it)
    std::vector<int64_t> frame_bytes;   // where each whole frame starts
    std::vector<int64_t> frame_sample;  // the sample it starts at
    int64_t samples = 0;                // of all the whole frames

    double duration_s() const { return static_cast<double>(samples) / sample_rate; }
    // The last frame that starts at or before `seconds` (the first one before the first).
    size_t frame_at(double seconds) const;
    double seconds_of(size_t frame) const {
        return static_cast<double>(frame_sample[frame]) / sample_rate;
    }
};

// Reads the headers through `io` from `first_byte` to the end and leaves `io` at `first_byte`.
// A frame is a header that parses and agrees with the first frame's fixed fields, and whose
// length ends within the stream; bytes between frames (damage, a tag) are passed over to the
// next such header that another one follows. Nothing when no frame is found.
std::optional<AdtsTimeline> walk_adts(AVIOContext *io, int64_t first_byte);

}  // namespace amplora::gain

#endif
