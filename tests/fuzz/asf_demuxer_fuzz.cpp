// The ASF demuxer on bytes served from memory through SCMN_MFAL: create, the codec data query
// and fetch, stream 0 with its audio facts, the frame reads and seeks of the WMA pipeline, and
// a stream left open when its file is deleted.
#include <vector>

#include "codec/swmf.h"
#include "demux_memory_table.h"
#include "fuzz_support.h"

namespace {

int read_frame(SWMFDS stream, unsigned char *buf, int buf_size, unsigned int *parsed_bytes) {
    return swmfds_get_frm(stream, buf, buf_size, parsed_bytes, nullptr, nullptr, nullptr);
}

void fetch_codec_data(SWMFD demux) {
    int reported = 0;
    if (swmfd_get_format(demux, 0, nullptr, &reported) != SWMFD_OK || reported < 0) return;
    std::vector<unsigned char> data(static_cast<size_t>(reported) + 1);
    int capacity = reported;
    (void)swmfd_get_format(demux, 0, data.data(), &capacity);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    amplora::test::MemoryTable table({data, data + size});
    SWMFD_INIT_DSC dsc{};
    SWMFD_INFO info{};
    SWMFD demux = swmfd_create(table.table(), &dsc, &info, nullptr);
    if (demux == nullptr) return 0;
    fetch_codec_data(demux);
    if (SWMFDS stream = swmfds_open(demux, 0, 0)) {
        SWMFDS_INFO_AUD audio{};
        if (swmfds_get_info_aud(stream, &audio) == SWMFD_OK) {
            amplora::fuzz::walk_frames(
                [&](unsigned char *buf, int buf_size, unsigned int *parsed_bytes) {
                    return read_frame(stream, buf, buf_size, parsed_bytes);
                },
                [&](SWMF_TIME time) { return swmfds_seek(stream, &time, nullptr, nullptr); },
                info.duration, amplora::fuzz::FrameBuffer(audio.max_frm_size));
        }
        swmfds_close(stream);
    }
    // A stream still open when its file goes answers, and closes, without reaching the file.
    SWMFDS orphan = swmfds_open(demux, 0, 0);
    swmfd_delete(demux);
    if (orphan != nullptr) {
        unsigned char byte = 0;
        unsigned int parsed_bytes = 0;
        (void)read_frame(orphan, &byte, 1, &parsed_bytes);
        swmfds_close(orphan);
    }
    return 0;
}
