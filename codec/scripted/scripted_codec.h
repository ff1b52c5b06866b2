// The test double of the codec libraries: each decoder and demuxer function answers as the
// test scripted it, and every call is recorded with its arguments. reset() before each test.
#ifndef AMPLORA_SCRIPTED_CODEC_H
#define AMPLORA_SCRIPTED_CODEC_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "codec/saac.h"
#include "codec/saacf.h"
#include "codec/sflac.h"
#include "codec/sflacf.h"
#include "codec/smp123.h"
#include "codec/swma.h"
#include "codec/swmf.h"

namespace amplora::scripted {

// What one decode call does.
struct DecodeStep {
    int ret = 0;
    int fa = 1;
    int read = -1;                 // bytes consumed; -1 means all of bitb.size
    int hz = 44100;                // not reported by the WMA decoder
    std::vector<int16_t> samples;  // written to audb.a[0] when ret is 0 and fa is non-zero
    int byte_count = -1;           // audb.b[0]; -1 means 2 * samples.size()
};

struct DecoderScript {
    bool fail_create = false;
    std::vector<DecodeStep> steps;  // call i uses steps[i] ...
    DecodeStep after_steps;         // ... and this one once they are used up
    // Runs at the start of each decode call with its 0-based index (to block, to count).
    std::function<void(int)> on_decode;
};

// One demuxer: the AAC, FLAC and ASF demuxers read the fields they have.
struct DemuxScript {
    bool fail_create = false;
    // Stream description (info records).
    int max_frm_size = 1024;
    int hz = 44100;
    int chans = 2;
    int bits = 16;
    int avg_bytes_per_sec = 16000;
    int blk_align = 2048;
    int fourcc = 0x161;             // ASF: WMA format tag
    int strm_cnt = 1;               // ASF
    int64_t duration = 0;           // 100 ns units
    bool fail_stream_open = false;  // ASF
    int info_aud_status = 0;        // ASF
    // Format query.
    int get_fmt_status = 0;
    std::vector<uint8_t> codec_data;  // ASF codec-specific data
    // Seeks.
    int seek_status = 0;
    // Frame reads: call i returns frame_statuses[i] (then frame_status_after) and delivers
    // frame_bytes bytes, byte 0 holding the 1-based frame number (mod 256).
    std::vector<int> frame_statuses;
    int frame_status_after = 0;
    int frame_bytes = 100;
};

struct Call {
    std::string name;              // function name, e.g. "saacd_decode"
    std::vector<int64_t> args;     // scalar arguments and observed values (see scripted_codec.cpp)
    std::vector<uint8_t> input;    // decode calls: the bytes at bitb.addr
    const void *addr = nullptr;    // decode calls: bitb.addr; frame reads: the buffer
    const void *handle = nullptr;  // decode calls: the decoder handle passed
    std::string text;              // demuxer creation and deletion: the file name the table
                                   // holds (empty once its holder has been freed)
};

extern DecoderScript mp3, aac, flac, wma;
extern DemuxScript aacf, flacf, wmf;

void reset();
const std::vector<Call> &calls();
std::vector<Call> calls_named(const std::string &name);
std::vector<std::string> call_names();
// Handles created and not yet deleted or closed (decoders, demuxers, streams).
int live_handles();
// Creation records last passed to the decoders.
const SMP123D_INIT_DSC &last_mp3_init();
const SAACD_INIT_DSC &last_aac_init();
const SFLACD_INIT_DSC &last_flac_init();
const SWMAD_INIT_DSC &last_wma_init();

}  // namespace amplora::scripted

#endif
