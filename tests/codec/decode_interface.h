// The codec interface's decoders as the analysis pipelines use them: created from what the
// stream tells, then one decode call per compressed frame into a 100000-byte buffer that is
// watched for writes past its end.
#ifndef AMPLORA_TESTS_DECODE_INTERFACE_H
#define AMPLORA_TESTS_DECODE_INTERFACE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "decode_media.h"

namespace amplora::test {

struct Decoded {
    int status = 0;
    int fa = 0;
    int read = 0;
    int hz = -1;      // -1: the decoder does not report it (WMA)
    int lead_in = 0;  // where the audio starts after the start of the frame handed in
    int channels = 0;
    std::vector<uint8_t> bytes;  // audb.b[0] bytes of audb.a[0] after a successful call
    bool overran = false;        // something was written past the buffer's capacity
};

class InterfaceDecoder {
public:
    virtual ~InterfaceDecoder() = default;
    virtual Decoded decode(const uint8_t *data, int size) = 0;
    // Hands the decoder what came before the next frame (codec/decoder_history.h); returns
    // the call's status, or 1 when the decoder has no such call (FLAC).
    virtual int set_history(const uint8_t *data, int size) = 0;
};

// The decoder for the stream's codec, set up the way its pipeline sets it up; null when the
// codec has none or creation failed.
std::unique_ptr<InterfaceDecoder> open_interface_decoder(const MediaStream &stream);

// The WMA decoder created from these record fields (the rest as the pipeline sets them).
std::unique_ptr<InterfaceDecoder> open_wma_decoder(int format_tag, int channels, int sample_rate,
                                                   int avg_bytes, int blk_align, int blk_smpls,
                                                   int enc_opt);

}  // namespace amplora::test

#endif
