// The ADTS demuxer on bytes served from memory through SCMN_MFAL: create, the format query, and
// the frame reads and seeks of the AAC pipeline.
#include "codec/saacf.h"
#include "demux_memory_table.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    amplora::test::MemoryTable table({data, data + size});
    SAACFD_INIT_DSC dsc{};
    SAACFD_INFO info{};
    SAACFD demux = saacfd_create(table.table(), &dsc, &info, nullptr);
    if (demux == nullptr) return 0;
    unsigned char format[2] = {};
    int format_size = 0;
    (void)saacfd_get_fmt(demux, format, sizeof format, &format_size);
    amplora::fuzz::walk_frames(
        [&](unsigned char *buf, int buf_size, unsigned int *parsed_bytes) {
            return saacfd_get_frm(demux, buf, buf_size, parsed_bytes, nullptr, nullptr);
        },
        [&](SAACF_TIME time) { return saacfd_seek(demux, &time, nullptr); }, info.duration,
        amplora::fuzz::FrameBuffer(info.max_frm_size));
    saacfd_delete(demux);
    return 0;
}
