// What the three demuxers share: one status vocabulary mapped onto each library's codes, time
// conversion to 100 ns units, and the frame read and seek of the interface written once over a
// FrameSource (ADTS, FLAC and ASF each provide one).
#ifndef AMPLORA_CODEC_FFMPEG_DEMUX_COMMON_H
#define AMPLORA_CODEC_FFMPEG_DEMUX_COMMON_H

#include <cstdint>
#include <memory>

extern "C" {
#include <libavutil/rational.h>
}

namespace amplora::codec {

enum class Status {
    kOk,
    kEndOfStream,
    kBufferTooSmall,  // the frame is larger than the caller's buffer; nothing consumed
    kInvalidArgument,
    kInvalidData,  // a frame or header that does not parse; the bad bytes are passed over
    kFileIo,
    kNoMemory,
    kUnsupported,
    kUnexpectedCall,  // a handle whose file has already been closed
};

// One library's code for each status.
struct StatusCodes {
    int ok;
    int end_of_stream;
    int buffer_too_small;
    int invalid_argument;
    int invalid_data;
    int file_io;
    int no_memory;
    int unsupported;
    int unexpected_call;

    int operator()(Status status) const;
};

// An FFmpeg error code (negative AVERROR) as a status.
Status status_from_averror(int averror);

// 100 ns units: the unit of every time of the interface.
constexpr int64_t kTimeUnitsPerSecond = 10000000;
int64_t samples_to_time(int64_t samples, int sample_rate);
int64_t time_to_samples(int64_t time, int sample_rate);
int64_t timestamp_to_time(int64_t timestamp, AVRational time_base);
int64_t time_to_timestamp(int64_t time, AVRational time_base);

// One compressed frame, ready to hand out. `data` stays valid until the source moves on.
struct Frame {
    const uint8_t *data = nullptr;
    int size = 0;
    int64_t start = 0;  // 100 ns units
    int64_t end = 0;
    int64_t pos = -1;  // byte position in the file, -1 when unknown
};

// The frames of one stream, in order.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    // Makes the next frame current without consuming it (calling again gives the same frame).
    // A status other than kOk leaves no frame current; with kInvalidData the bad bytes have been
    // passed over, so the next call goes on after them.
    virtual Status peek(Frame *frame) = 0;
    // Drops the current frame; the next peek gives the one after it.
    virtual void consume() = 0;
    // Moves so that the next frame starts at or before `time` (and not far before it).
    virtual Status rewind_to(int64_t time) = 0;
};

// The frame read of the interface: copies the next whole frame into buf, never more than
// buf_size bytes. parsed_bytes is 0 unless a frame was delivered; start and end (either may be
// null) are written only then. A frame larger than buf_size stays current (kBufferTooSmall).
Status read_frame(FrameSource &source, unsigned char *buf, int buf_size, unsigned int *parsed_bytes,
                  int64_t *start, int64_t *end);

// The seek of the interface: the next frame read is the one that contains *time (the first one
// after it when *time falls between frames). *time is left as given; *keytime (when not null)
// receives the start of that frame. Past the last frame: kEndOfStream.
Status seek_frame(FrameSource &source, const int64_t *time, int64_t *keytime);

// The bodies of the interface's frame read and seek for one library: a null source (no handle)
// is an invalid argument, and the status is given in the library's codes.
int frame_read_call(FrameSource *source, const StatusCodes &codes, unsigned char *buf, int buf_size,
                    unsigned int *parsed_bytes, int64_t *start, int64_t *end);
int seek_call(FrameSource *source, const StatusCodes &codes, const int64_t *time, int64_t *keytime);

// Runs `body`, turning any exception (std::bad_alloc is the only one that can arise) into
// `on_failure`, so that nothing crosses the C interface.
template <typename Result, typename Body> Result guarded(Result on_failure, Body &&body) noexcept {
    try {
        return body();
    } catch (...) {
        return on_failure;
    }
}

// The body of a create function: a new Demuxer opened over the table (its open(SCMN_MFAL *)
// gives a Status), the info record copied out; null on any failure.
template <typename Demuxer, typename Table, typename Info>
Demuxer *create_demuxer(Table *table, Info *info) {
    if (table == nullptr || info == nullptr) return nullptr;
    return guarded<Demuxer *>(nullptr, [&]() -> Demuxer * {
        std::unique_ptr<Demuxer> demuxer = std::make_unique<Demuxer>();
        if (demuxer->open(table) != Status::kOk) return nullptr;
        *info = demuxer->info();
        return demuxer.release();
    });
}

}  // namespace amplora::codec

#endif
