// The ADTS demuxer on bytes served from memory through SCMN_MFAL: create, the format query, and
// the frame reads and seeks of the AAC pipeline.
#include "codec/saacf.h"
#include "demux_memory_table.h"
#include "fuzz_support.h"

namespace {

struct AdtsCalls final : amplora_fuzz::FrameCalls {
    SAACFD demux = nullptr;
    int read(unsigned char *buf, int buf_size, unsigned int *parsed_bytes) override {
        SAACF_TIME start = 0;
        SAACF_TIME end = 0;
        return saacfd_get_frm(demux, buf, buf_size, parsed_bytes, &start, &end);
    }
    int seek(int64_t time) override {
        SAACF_TIME keytime = 0;
        return saacfd_seek(demux, &time, &keytime);
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    amplora_fuzz::silence_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    amplora_test::MemoryTable table({data, data + size});
    SAACFD_INIT_DSC dsc{};
    SAACFD_INFO info{};
    AdtsCalls calls;
    calls.demux = saacfd_create(table.table(), &dsc, &info, nullptr);
    if (calls.demux == nullptr) return 0;
    unsigned char format[2] = {};
    int format_size = 0;
    (void)saacfd_get_fmt(calls.demux, format, sizeof format, &format_size);
    amplora_fuzz::walk_frames(calls, info.duration, amplora_fuzz::FrameBuffer(info.max_frm_size));
    saacfd_delete(calls.demux);
    return 0;
}
