// Bits written most significant first into whole bytes: how the AAC configuration and the
// silent raw data block are put together.
#ifndef AMPLORA_CODEC_FFMPEG_AAC_BIT_WRITER_H
#define AMPLORA_CODEC_FFMPEG_AAC_BIT_WRITER_H

#include <cstdint>
#include <utility>
#include <vector>

namespace amplora::codec {

class BitWriter {
public:
    void put(uint32_t value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            if (count_ % 8 == 0) bytes_.push_back(0);
            bytes_.back() |= static_cast<uint8_t>(((value >> i) & 1) << (7 - count_ % 8));
            ++count_;
        }
    }
    std::vector<uint8_t> take() { return std::move(bytes_); }  // zero bits up to a whole byte

private:
    std::vector<uint8_t> bytes_;
    int count_ = 0;
};

}  // namespace amplora::codec

#endif
