#include "gain_scan.h"

#include <algorithm>
#include <cstdio>

#include "amplora/amplora.h"
#include "frame_header_search.h"
#include "id3_tag.h"
#include "mpeg_header.h"
#include "sized_file.h"

namespace amplora {

int grown_gain_capacity(int mFileSize, int64_t mBitrateSum, int mNumFrames, int sampleRate) {
    const int64_t mAvgBitRate = mBitrateSum / mNumFrames;
    // The product with the sample rate outgrows 32 bits for files above a few megabytes.
    const int64_t totalFramesGuess = mFileSize / mAvgBitRate * sampleRate / 144000;
    const int64_t newMaxFrames = totalFramesGuess * 11 / 10;
    return static_cast<int>(std::max<int64_t>(newMaxFrames, int64_t{2} * mNumFrames));
}

std::optional<std::vector<int>> scan_frame_gains(const char *filename) {
    SizedFile file = open_sized(filename);
    if (!file.fp) return std::nullopt;
    const int mFileSize = file.size;
    // The tag is read through the stream already open (MelvariInit would open the file again).
    const int ID3EndPoint = id3_tag_end(file.fp.get());
    std::fseek(file.fp.get(), ID3EndPoint, SEEK_SET);

    std::vector<int> mFrameGains(kInitialGainCapacity);
    int mNumFrames = 0;
    int64_t mBitrateSum = 0;
    FrameHeaderSearch search(file.fp.get(), mFileSize, ID3EndPoint);
    while (search.find_next()) {
        const Mp3FrameHeader &header = search.header();
        const int frameLen = mp3_frame_length(header);
        mBitrateSum += header.bitRate;
        mFrameGains[static_cast<size_t>(mNumFrames++)] = mp3_frame_gain(header, search.window());
        if (mNumFrames == static_cast<int>(mFrameGains.size())) {
            // A fresh array of exactly the new capacity, so the estimate alone decides how
            // often the array grows.
            std::vector<int> newGains(static_cast<size_t>(
                grown_gain_capacity(mFileSize, mBitrateSum, mNumFrames, header.sampleRate)));
            std::copy(mFrameGains.begin(), mFrameGains.end(), newGains.begin());
            mFrameGains.swap(newGains);
        }
        search.skip_frame(frameLen);
    }
    mFrameGains.resize(static_cast<size_t>(mNumFrames));
    return mFrameGains;
}

}  // namespace amplora
