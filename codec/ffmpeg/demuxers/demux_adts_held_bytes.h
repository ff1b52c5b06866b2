// The bytes of an ADTS file as the AAC demuxer reads them: through an MfalReader, with the
// start of the stream (the file's, or after a tag that the reader jumped over) held in memory
// as it is first read. An ADTS file has no index, so the
// demuxer walks every frame header when it is created, and the analysis then reads frames from
// the start again: held, those bytes are read from the file once.
#ifndef AMPLORA_CODEC_FFMPEG_DEMUX_ADTS_HELD_BYTES_H
#define AMPLORA_CODEC_FFMPEG_DEMUX_ADTS_HELD_BYTES_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "demux_common.h"
#include "demux_mfal_reader.h"

namespace amplora::codec {

class AdtsHeldBytes {
public:
    // At most this much of a file is held: all of a 4-minute 5.1 song at 512 kbit/s; of a
    // larger one the start, where the analysis reads.
    static constexpr size_t kMostHeld = 16 * 1024 * 1024;

    explicit AdtsHeldBytes(MfalReader &reader) : reader_(reader) {}

    int64_t size() const { return reader_.size(); }

    // As MfalReader::view; the bytes stay valid until the next call.
    Status view(int64_t pos, size_t count, const uint8_t **data, size_t *available);

private:
    // Keeps what a view of the reader gave, where it carries the held bytes on.
    void hold(int64_t pos, size_t count, const uint8_t *data, size_t available);

    MfalReader &reader_;
    std::vector<uint8_t> held_;  // the file's bytes from base_ on
    int64_t base_ = 0;
    bool whole_ = false;  // held_ ends where the file does
};

}  // namespace amplora::codec

#endif
