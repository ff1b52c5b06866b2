// The FLAC demuxer on bytes served from memory through SCMN_MFAL: create, the STREAMINFO query,
// and the frame reads and seeks of the FLAC pipeline.
#include "codec/sflacf.h"
#include "demux_memory_table.h"
#include "fuzz_support.h"

namespace {

struct FlacCalls final : amplora_fuzz::FrameCalls {
    SFLACFD demux = nullptr;
    int read(unsigned char *buf, int buf_size, unsigned int *parsed_bytes) override {
        SFLACF_TIME start = 0;
        SFLACF_TIME end = 0;
        return sflacfd_get_frm(demux, buf, buf_size, parsed_bytes, &start, &end);
    }
    int seek(int64_t time) override {
        SFLACF_TIME keytime = 0;
        return sflacfd_seek(demux, &time, &keytime);
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    amplora_fuzz::silence_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    amplora_test::MemoryTable table({data, data + size});
    SFLACFD_INIT_DSC dsc{};
    SFLACFD_INFO info{};
    FlacCalls calls;
    calls.demux = sflacfd_create(table.table(), &dsc, &info, nullptr);
    if (calls.demux == nullptr) return 0;
    int size_query = 0;
    (void)sflacfd_get_fmt(calls.demux, nullptr, &size_query);
    unsigned char streaminfo[34] = {};
    int capacity = sizeof streaminfo;
    (void)sflacfd_get_fmt(calls.demux, streaminfo, &capacity);
    amplora_fuzz::walk_frames(calls, info.duration, amplora_fuzz::FrameBuffer(info.max_frm_size));
    sflacfd_delete(calls.demux);
    return 0;
}
