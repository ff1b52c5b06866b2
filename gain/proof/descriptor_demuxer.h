// FFmpeg's demuxer over an open file descriptor: libavformat reads the file only through a custom
// AVIOContext whose reads are preads at a position of its own (the descriptor's position is left
// alone), and it may open no other file or protocol. No stream information is searched for, so
// nothing is decoded: the streams are as the demuxer's header reading gives them.
#ifndef AMPLORA_GAIN_PROOF_DESCRIPTOR_DEMUXER_H
#define AMPLORA_GAIN_PROOF_DESCRIPTOR_DEMUXER_H

#include <cstdint>
#include <memory>

#include "support/ffmpeg_owners.h"

namespace amplora::gain {

class DescriptorDemuxer {
public:
    DescriptorDemuxer() = default;
    DescriptorDemuxer(const DescriptorDemuxer &) = delete;
    DescriptorDemuxer &operator=(const DescriptorDemuxer &) = delete;

    // Probes the file and reads its header: 0, or an AVERROR.
    int open(int fd);

    // The opened file; null before a successful open().
    AVFormatContext *context() const { return container_.get(); }

    // The file the custom AVIOContext reads, and where its reads are (apart from the
    // descriptor's own position).
    struct Source {
        int fd = -1;
        int64_t position = 0;
    };

private:
    Source source_;
    amplora::support::IoContextPtr io_;
    amplora::support::FormatContextPtr container_;  // declared last: closed before io_ is freed
};

}  // namespace amplora::gain

#endif
