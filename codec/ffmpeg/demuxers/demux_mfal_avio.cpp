/*
 * Lets libavformat read an input through a table of callbacks instead of a path. open() builds a
 * chain in which each link uses the one before: the table's handle, an AVIOContext that carries
 * this object as its opaque pointer, and the format context that reads through it. While FFmpeg
 * parses, it calls the two static callbacks, which turn the table's results into byte counts,
 * positions or AVERROR codes. close() takes the chain down from the far end and also serves the
 * failure paths and the destructor.
 */
#include "demux_mfal_avio.h"

#include "ffmpeg_log.h"

#include <cerrno>
#include <cstdio>

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

namespace amplora::codec {
namespace {
// Bytes asked of the table per read callback: few calls, little memory.
constexpr int kIoBufferSize = 64 * 1024;

// getpos and getsize are not required here: the seek code tests them where it needs them and
// answers ENOSYS when they are null.
bool table_is_usable(const SCMN_MFAL *table) {
    return table != nullptr && table->open != nullptr && table->close != nullptr &&
           table->read != nullptr && table->setpos != nullptr;
}
}  // namespace

MfalInput::~MfalInput() { close(); }

// A failure at any step leaves the object closed. An input opened earlier is gone even when the
// new table is refused, because close() runs first.
OpenResult MfalInput::open(SCMN_MFAL *table, const char *format_name) {
    close();
    if (!table_is_usable(table)) return OpenResult::kInvalidArgument;
    // Looked up before the table is touched, so an unknown name costs no handle. A null format
    // must not go further, as avformat_open_input would then probe for one.
    const AVInputFormat *format = av_find_input_format(format_name);
    if (format == nullptr) return OpenResult::kNotThisFormat;

    // Set along with fd_, because close() calls through table_ whenever fd_ is not null.
    table_ = table;
    fd_ = table->open(table, 0);
    if (fd_ == nullptr) {
        table_ = nullptr;
        return OpenResult::kFileIo;
    }
    // The buffer must come from av_malloc: FFmpeg may free or replace it while the I/O context
    // lives.
    auto *buffer = static_cast<unsigned char *>(av_malloc(kIoBufferSize));
    if (buffer == nullptr) {
        close();
        return OpenResult::kNoMemory;
    }
    io_.reset(avio_alloc_context(buffer, kIoBufferSize, 0, this, &MfalInput::read_callback, nullptr,
                                 &MfalInput::seek_callback));
    // No context took the buffer over, so it is still ours to free.
    if (!io_) {
        av_free(buffer);
        close();
        return OpenResult::kNoMemory;
    }
    AVFormatContext *opening = avformat_alloc_context();
    if (opening == nullptr) {
        close();
        return OpenResult::kNoMemory;
    }
    // With pb set before the open, FFmpeg reads through our callbacks and leaves the I/O context
    // for us to free.
    opening->pb = io_.get();
    keep_ffmpeg_quiet();
    // On failure avformat_open_input frees the context (not our AVIOContext) and nulls it.
    const int ret = avformat_open_input(&opening, "", format, nullptr);
    // format_ is still empty here, so close() releases just the I/O context and the handle. Apart
    // from lack of memory, any error, a failed read included, counts as the wrong format.
    if (ret < 0) {
        close();
        return ret == AVERROR(ENOMEM) ? OpenResult::kNoMemory : OpenResult::kNotThisFormat;
    }
    format_.reset(opening);
    return OpenResult::kOk;
}

// The order matters: the format context points at the I/O context, whose callbacks use fd_ and
// table_. A second call finds nothing left to release.
void MfalInput::close() {
    format_.reset();
    io_.reset();
    if (fd_ != nullptr) table_->close(fd_);
    fd_ = nullptr;
    table_ = nullptr;
}

int MfalInput::read_callback(void *opaque, uint8_t *buf, int buf_size) {
    auto *self = static_cast<MfalInput *>(opaque);
    if (buf_size <= 0) return 0;
    const int got = self->table_->read(self->fd_, buf, buf_size);
    // The table does not tell the end of the file from a read error; both end the input.
    if (got <= 0) return AVERROR_EOF;
    // A table that claims more than was asked must not move FFmpeg past its buffer: 5000 reported
    // for a request of 4096 gives 4096. Short reads pass as they are.
    return got > buf_size ? buf_size : got;
}

// Gives the size or a negative AVERROR, which both callers pass on; an empty file gives 0 and is
// no error.
int64_t MfalInput::file_size() {
    if (table_->getsize == nullptr) return AVERROR(ENOSYS);
    SCMN_MFAL_FSIZE size = 0;
    if (table_->getsize(fd_, &size) != 0 || size < 0) return AVERROR(EIO);
    return size;
}

// setpos takes an absolute position, so each origin is first turned into one: SEEK_END with offset
// -128 in a file of 1000 bytes gives 872, which is also the result returned.
int64_t MfalInput::seek_callback(void *opaque, int64_t offset, int whence) {
    auto *self = static_cast<MfalInput *>(opaque);
    // FFmpeg may add this flag to any origin; left in, it would send the switch to its default
    // case.
    whence &= ~AVSEEK_FORCE;
    // A question about the size, not a move: the handle stays where it is.
    if (whence == AVSEEK_SIZE) return self->file_size();

    SCMN_MFAL_FPOS target = 0;
    switch (whence) {
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: {
        if (self->table_->getpos == nullptr) return AVERROR(ENOSYS);
        SCMN_MFAL_FPOS here = 0;
        if (self->table_->getpos(self->fd_, &here) != 0) return AVERROR(EIO);
        target = here + offset;
        break;
    }
    case SEEK_END: {
        const int64_t size = self->file_size();
        if (size < 0) return size;
        target = size + offset;
        break;
    }
    default: return AVERROR(EINVAL);
    }
    // Only positions before the file's start are refused here; one past its end is left to setpos
    // to judge.
    if (target < 0) return AVERROR(EINVAL);
    if (self->table_->setpos(self->fd_, &target) != 0) return AVERROR(EIO);
    return target;
}

}  // namespace amplora::codec
