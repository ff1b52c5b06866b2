// Which BS.1770 weight each channel of a decoded stream gets in libebur128.
#ifndef AMPLORA_GAIN_MEASURE_CHANNEL_MAP_H
#define AMPLORA_GAIN_MEASURE_CHANNEL_MAP_H

#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace amplora::gain {

// The libebur128 channel type (enum channel) of each channel of `layout`, in stream order:
// low-frequency channels are left out, side and back channels (the surrounds) weigh 1.41, every
// other channel 1.0. A mono stream is one channel of weight 1.0, not dual mono, as BS.1770
// weighs it and as ffmpeg's ebur128 filter and loudgain measure it. A layout whose order is not
// given is read as FFmpeg's default layout for its channel count.
std::vector<int> loudness_channel_types(const AVChannelLayout &layout);

}  // namespace amplora::gain

#endif
