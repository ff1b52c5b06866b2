/*
 * Lets libavformat read a descriptor through two callbacks that share one Source: read_source()
 * reads at its position and moves it on, seek_source() sets it. open() builds the AVIOContext
 * around them, then has avformat_open_input read the header through it. The AVIOContext keeps the
 * address of source_, so the object must stay where it is while the file is in use.
 */
#include "descriptor_demuxer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace amplora::gain {
namespace {

constexpr int kIoBufferBytes = 64 * 1024;

int read_source(void *opaque, uint8_t *buffer, int size) {
    auto *source = static_cast<DescriptorDemuxer::Source *>(opaque);
    for (;;) {
        const ssize_t got = pread(source->fd, buffer, static_cast<size_t>(size), source->position);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return AVERROR(errno);
        if (got == 0) return AVERROR_EOF;
        source->position += got;
        return static_cast<int>(got);
    }
}

int64_t file_size(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0) return AVERROR(errno);
    if (!S_ISREG(status.st_mode)) return AVERROR(ENOSYS);
    return status.st_size;
}

int64_t seek_source(void *opaque, int64_t offset, int whence) {
    auto *source = static_cast<DescriptorDemuxer::Source *>(opaque);
    // FFmpeg may add this flag to whence; it has to go before the comparisons below, which want
    // exact values.
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) return file_size(source->fd);
    int64_t base = 0;
    if (whence == SEEK_CUR) {
        base = source->position;
    } else if (whence == SEEK_END) {
        base = file_size(source->fd);
        if (base < 0) return base;
    } else if (whence != SEEK_SET) {
        return AVERROR(EINVAL);
    }
    // Checks without overflowing: base 4 with offset -10 would give -6 and is refused, with the
    // position unchanged. A position past the end is allowed; the next read then reports the end
    // of the file.
    if (offset > 0 ? base > INT64_MAX - offset : base + offset < 0) return AVERROR(EINVAL);
    source->position = base + offset;
    return source->position;
}

// The demuxer of the file may open nothing else: no playlist entry, reference or other protocol.
int refuse_nested(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **) {
    return AVERROR(EPERM);
}

}  // namespace

int DescriptorDemuxer::open(int fd) {
    source_ = {fd, 0};
    auto *buffer = static_cast<unsigned char *>(av_malloc(kIoBufferBytes));
    if (buffer == nullptr) return AVERROR(ENOMEM);
    io_.reset(
        avio_alloc_context(buffer, kIoBufferBytes, 0, &source_, read_source, nullptr, seek_source));
    if (!io_) {
        av_free(buffer);
        return AVERROR(ENOMEM);
    }
    AVFormatContext *opened = avformat_alloc_context();
    if (opened == nullptr) return AVERROR(ENOMEM);
    opened->pb = io_.get();
    // In place before the header is read, as a demuxer may ask for another file already then.
    opened->io_open = refuse_nested;
    // Frees the context when it fails.
    const int status = avformat_open_input(&opened, "", nullptr, nullptr);
    if (status < 0) return status;
    container_.reset(opened);
    return 0;
}

}  // namespace amplora::gain
