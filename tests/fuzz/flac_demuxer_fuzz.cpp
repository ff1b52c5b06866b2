// The FLAC demuxer on bytes served from memory through SCMN_MFAL: create, the STREAMINFO query,
// and the frame reads and seeks of the FLAC pipeline.
#include "codec/sflacf.h"
#include "demux_memory_table.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    amplora::test::MemoryTable table({data, data + size});
    SFLACFD_INIT_DSC dsc{};
    SFLACFD_INFO info{};
    SFLACFD demux = sflacfd_create(table.table(), &dsc, &info, nullptr);
    if (demux == nullptr) return 0;
    int size_query = 0;
    (void)sflacfd_get_fmt(demux, nullptr, &size_query);
    unsigned char streaminfo[34] = {};
    int capacity = sizeof streaminfo;
    (void)sflacfd_get_fmt(demux, streaminfo, &capacity);
    amplora::fuzz::walk_frames(
        [&](unsigned char *buf, int buf_size, unsigned int *parsed_bytes) {
            return sflacfd_get_frm(demux, buf, buf_size, parsed_bytes, nullptr, nullptr);
        },
        [&](SFLACF_TIME time) { return sflacfd_seek(demux, &time, nullptr); }, info.duration,
        amplora::fuzz::FrameBuffer(info.max_frm_size));
    sflacfd_delete(demux);
    return 0;
}
