// An FFmpeg input whose every byte comes through an SCMN_MFAL callback table: a custom
// AVIOContext whose read and seek callbacks call the table, and the AVFormatContext of one
// container format opened over it. The demuxers never name the file; they hold one of these.
#ifndef AMPLORA_CODEC_FFMPEG_DEMUX_MFAL_AVIO_H
#define AMPLORA_CODEC_FFMPEG_DEMUX_MFAL_AVIO_H

#include <cstdint>

#include "codec/scmn_mfal.h"
#include "support/ffmpeg_owners.h"

namespace amplora::codec {

// How far opening got; the demuxers map these onto their own status codes.
enum class OpenResult {
    kOk,
    kInvalidArgument,  // no table, or a table without open, close, read or setpos
    kFileIo,           // the table's open callback returned no handle
    kNoMemory,
    kNotThisFormat,  // the format's header could not be read from the file
};

class MfalInput {
public:
    MfalInput() = default;
    ~MfalInput();
    MfalInput(const MfalInput &) = delete;
    MfalInput &operator=(const MfalInput &) = delete;

    // Opens one handle through `table` (open(table, 0): read only) and the container format
    // `format_name` ("aac", "flac", "asf") over it. The table must outlive this object.
    OpenResult open(SCMN_MFAL *table, const char *format_name);

    AVFormatContext *format() const { return format_.get(); }
    // Closes the input and the table's handle (also done by the destructor).
    void close();

private:
    static int read_callback(void *opaque, uint8_t *buf, int buf_size);
    static int64_t seek_callback(void *opaque, int64_t offset, int whence);
    int64_t file_size();

    SCMN_MFAL *table_ = nullptr;
    SCMN_MFAL_FD fd_ = nullptr;
    // The input goes before its I/O context, which goes before the table's handle.
    support::IoContextPtr io_;
    support::FormatContextPtr format_;
};

}  // namespace amplora::codec

#endif
