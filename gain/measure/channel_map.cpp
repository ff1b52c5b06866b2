/*
 * Translates FFmpeg's channel positions into libebur128's channel types. loudness_channel_types()
 * settles on a layout with known positions, then passes each channel through channel_type(). The
 * result has one entry per channel, in stream order.
 */
#include "channel_map.h"

extern "C" {
#include <ebur128.h>
}

namespace amplora::gain {
namespace {

int channel_type(AVChannel channel) {
    switch (channel) {
    case AV_CHAN_LOW_FREQUENCY:
    // An unused channel still takes its entry, so the later types stay lined up with their
    // channels.
    case AV_CHAN_LOW_FREQUENCY_2: return EBUR128_UNUSED;
    case AV_CHAN_FRONT_LEFT: return EBUR128_LEFT;
    case AV_CHAN_FRONT_RIGHT: return EBUR128_RIGHT;
    case AV_CHAN_FRONT_CENTER: return EBUR128_CENTER;
    // The surrounds: libebur128 weighs both of its surround types 1.41, whichever side.
    case AV_CHAN_SIDE_LEFT:
    case AV_CHAN_BACK_LEFT:
    case AV_CHAN_TOP_BACK_LEFT:
    case AV_CHAN_SURROUND_DIRECT_LEFT:
    case AV_CHAN_BACK_CENTER:
    case AV_CHAN_TOP_BACK_CENTER: return EBUR128_LEFT_SURROUND;
    case AV_CHAN_SIDE_RIGHT:
    case AV_CHAN_BACK_RIGHT:
    case AV_CHAN_TOP_BACK_RIGHT:
    case AV_CHAN_SURROUND_DIRECT_RIGHT: return EBUR128_RIGHT_SURROUND;
    // Front-of-centre, wide, top-front and unnamed channels count as a front channel.
    default: return EBUR128_CENTER;
    }
}

}  // namespace

std::vector<int> loudness_channel_types(const AVChannelLayout &layout) {
    const int count = layout.nb_channels;
    AVChannelLayout ordered{};
    const bool named = layout.order != AV_CHANNEL_ORDER_UNSPEC;
    if (!named || av_channel_layout_copy(&ordered, &layout) < 0) {
        // Six channels without an order are read as 5.1: the fourth becomes unused and the last
        // two surrounds. A failed copy falls back the same way.
        av_channel_layout_default(&ordered, count);
    }
    std::vector<int> types;
    types.reserve(static_cast<size_t>(count > 0 ? count : 0));
    for (int i = 0; i < count; ++i) {
        types.push_back(
            channel_type(av_channel_layout_channel_from_index(&ordered, static_cast<unsigned>(i))));
    }
    // A copied custom layout owns an allocated channel map, which this frees.
    av_channel_layout_uninit(&ordered);
    return types;
}

}  // namespace amplora::gain
