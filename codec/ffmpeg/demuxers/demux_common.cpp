/*
 * Carries a caller's read or seek down to a FrameSource and its outcome back up as a library's own
 * code. The outer calls reject a null source, then run the inner read or seek under a guard that
 * turns an exception into the no-memory code. Both inner functions rest on peek leaving its frame
 * current until consume: a read consumes only after copying, and a seek stops without consuming,
 * so the next read delivers the frame it found.
 */
#include "demux_common.h"

#include <cerrno>
#include <cstring>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
}

namespace amplora::codec {
namespace {
constexpr AVRational kTimeBase = {1, static_cast<int>(kTimeUnitsPerSecond)};
}

int StatusCodes::operator()(Status status) const {
    switch (status) {
    case Status::kOk: return ok;
    case Status::kEndOfStream: return end_of_stream;
    case Status::kBufferTooSmall: return buffer_too_small;
    case Status::kInvalidArgument: return invalid_argument;
    case Status::kInvalidData: return invalid_data;
    case Status::kFileIo: return file_io;
    case Status::kNoMemory: return no_memory;
    case Status::kUnsupported: return unsupported;
    case Status::kUnexpectedCall: return unexpected_call;
    }
    // Reached only by a value outside the enumeration; without a default label, compilers can warn
    // about a status that has no case.
    return invalid_data;
}

// Zero and positive results count as success, as FFmpeg keeps negative values for errors. A code
// not singled out here, AVERROR_INVALIDDATA included, becomes kInvalidData.
Status status_from_averror(int averror) {
    if (averror >= 0) return Status::kOk;
    if (averror == AVERROR_EOF) return Status::kEndOfStream;
    if (averror == AVERROR(ENOMEM)) return Status::kNoMemory;
    if (averror == AVERROR(EIO)) return Status::kFileIo;
    if (averror == AVERROR(ENOSYS) || averror == AVERROR_PATCHWELCOME) return Status::kUnsupported;
    return Status::kInvalidData;
}

// av_rescale rounds to the nearest unit: 1024 samples at 44100 Hz are 232199.55 units, given as
// 232200, which time_to_samples turns back into 1024.
int64_t samples_to_time(int64_t samples, int sample_rate) {
    if (sample_rate <= 0) return 0;
    return av_rescale(samples, kTimeUnitsPerSecond, sample_rate);
}

int64_t time_to_samples(int64_t time, int sample_rate) {
    if (sample_rate <= 0) return 0;
    return av_rescale(time, sample_rate, kTimeUnitsPerSecond);
}

int64_t timestamp_to_time(int64_t timestamp, AVRational time_base) {
    return av_rescale_q(timestamp, time_base, kTimeBase);
}

int64_t time_to_timestamp(int64_t time, AVRational time_base) {
    return av_rescale_q(time, kTimeBase, time_base);
}

Status read_frame(FrameSource &source, unsigned char *buf, int buf_size, unsigned int *parsed_bytes,
                  int64_t *start, int64_t *end) {
    if (parsed_bytes == nullptr) return Status::kInvalidArgument;
    *parsed_bytes = 0;
    // Checked after the count is zeroed, so a bad buffer also reports no bytes.
    if (buf == nullptr || buf_size <= 0) return Status::kInvalidArgument;
    Frame frame;
    const Status status = source.peek(&frame);
    if (status != Status::kOk) return status;
    // Returning before consume keeps the frame: a 1500-byte frame refused by a 1024-byte buffer is
    // delivered to a later call with enough room.
    if (frame.size > buf_size) return Status::kBufferTooSmall;
    std::memcpy(buf, frame.data, static_cast<size_t>(frame.size));
    *parsed_bytes = static_cast<unsigned int>(frame.size);
    if (start != nullptr) *start = frame.start;
    if (end != nullptr) *end = frame.end;
    source.consume();
    return Status::kOk;
}

Status seek_frame(FrameSource &source, const int64_t *time, int64_t *keytime) {
    if (time == nullptr || *time < 0) return Status::kInvalidArgument;
    const int64_t target = *time;
    Status status = source.rewind_to(target);
    if (status != Status::kOk) return status;
    // Pass over the frames that end at or before the target; every call moves on by at least
    // one frame or one bad stretch, so this ends with the file.
    for (;;) {
        Frame frame;
        status = source.peek(&frame);
        // No consume here: peek has already moved past the bad bytes.
        if (status == Status::kInvalidData) continue;
        if (status != Status::kOk) return status;
        // The end is exclusive: with frames 0 to 232200 and 232200 to 464399, a target of 232200
        // passes the first and stops at the second.
        if (frame.end > target) {
            if (keytime != nullptr) *keytime = frame.start;
            return Status::kOk;
        }
        source.consume();
    }
}

int frame_read_call(FrameSource *source, const StatusCodes &codes, unsigned char *buf, int buf_size,
                    unsigned int *parsed_bytes, int64_t *start, int64_t *end) {
    if (source == nullptr) {
        if (parsed_bytes != nullptr) *parsed_bytes = 0;
        return codes(Status::kInvalidArgument);
    }
    return guarded<int>(codes(Status::kNoMemory), [&] {
        return codes(read_frame(*source, buf, buf_size, parsed_bytes, start, end));
    });
}

int seek_call(FrameSource *source, const StatusCodes &codes, const int64_t *time,
              int64_t *keytime) {
    if (source == nullptr) return codes(Status::kInvalidArgument);
    return guarded<int>(codes(Status::kNoMemory),
                        [&] { return codes(seek_frame(*source, time, keytime)); });
}

}  // namespace amplora::codec
