// The ASF demuxer on bytes served from memory through SCMN_MFAL: create, the codec data query
// and fetch, stream 0 with its audio facts, the frame reads and seeks of the WMA pipeline, and
// a stream left open when its file is deleted.
#include <vector>

#include "codec/swmf.h"
#include "demux_memory_table.h"
#include "fuzz_support.h"

namespace {

struct AsfCalls final : amplora_fuzz::FrameCalls {
    SWMFDS stream = nullptr;
    int read(unsigned char *buf, int buf_size, unsigned int *parsed_bytes) override {
        SWMF_TIME start = 0;
        SWMF_TIME end = 0;
        return swmfds_get_frm(stream, buf, buf_size, parsed_bytes, &start, &end, nullptr);
    }
    int seek(int64_t time) override {
        SWMF_TIME keytime = 0;
        return swmfds_seek(stream, &time, &keytime, nullptr);
    }
};

void fetch_codec_data(SWMFD demux) {
    int reported = 0;
    if (swmfd_get_format(demux, 0, nullptr, &reported) != SWMFD_OK || reported < 0) return;
    std::vector<unsigned char> data(static_cast<size_t>(reported) + 1);
    int capacity = reported;
    (void)swmfd_get_format(demux, 0, data.data(), &capacity);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    amplora_fuzz::silence_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    amplora_test::MemoryTable table({data, data + size});
    SWMFD_INIT_DSC dsc{};
    SWMFD_INFO info{};
    SWMFD demux = swmfd_create(table.table(), &dsc, &info, nullptr);
    if (demux == nullptr) return 0;
    fetch_codec_data(demux);
    AsfCalls calls;
    calls.stream = swmfds_open(demux, 0, 0);
    if (calls.stream != nullptr) {
        SWMFDS_INFO_AUD audio{};
        if (swmfds_get_info_aud(calls.stream, &audio) == SWMFD_OK)
            amplora_fuzz::walk_frames(calls, info.duration,
                                      amplora_fuzz::FrameBuffer(audio.max_frm_size));
        swmfds_close(calls.stream);
    }
    // A stream still open when its file goes answers, and closes, without reaching the file.
    calls.stream = swmfds_open(demux, 0, 0);
    swmfd_delete(demux);
    if (calls.stream != nullptr) {
        unsigned char byte = 0;
        unsigned int parsed_bytes = 0;
        (void)calls.read(&byte, 1, &parsed_bytes);
        swmfds_close(calls.stream);
    }
    return 0;
}
