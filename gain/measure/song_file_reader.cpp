// Offsets and sizes past 2 GiB in the 32-bit build too (open, fstat, pread, lseek).
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif
#include "song_file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace amplora::gain {
namespace {

constexpr int kBufferBytes = 64 * 1024;
constexpr size_t kScanBytes = 64 * 1024;

// A frame of MP3, ADTS or FLAC starts with 0xFF and a byte of 0xE0 or above.
bool starts_frame(bool after_ff, uint8_t byte) { return after_ff && byte >= 0xE0; }

ssize_t read_at(int fd, uint8_t *buffer, size_t size, int64_t offset) {
    for (;;) {
        const ssize_t n = pread(fd, buffer, size, static_cast<off_t>(offset));
        if (n >= 0 || errno != EINTR) return n;
    }
}

}  // namespace

std::unique_ptr<SongFileReader> SongFileReader::open(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return nullptr;
    }
    std::unique_ptr<SongFileReader> reader(new SongFileReader(fd, info.st_size));
    // Advice only (here and below): a file system that takes none reads the file all the same.
    (void)posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    auto *buffer = static_cast<unsigned char *>(av_malloc(kBufferBytes));
    if (buffer != nullptr) {
        reader->io_ = avio_alloc_context(buffer, kBufferBytes, 0, reader.get(), &read_callback,
                                         nullptr, &seek_callback);
    }
    if (reader->io_ == nullptr) {
        av_free(buffer);
        errno = ENOMEM;
        return nullptr;
    }
    return reader;
}

SongFileReader::~SongFileReader() {
    if (io_ != nullptr) {
        // FFmpeg may have replaced the buffer it was given.
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    close(fd_);
}

int SongFileReader::read_callback(void *opaque, uint8_t *buffer, int size) {
    return static_cast<SongFileReader *>(opaque)->read(buffer, size);
}

int64_t SongFileReader::seek_callback(void *opaque, int64_t offset, int whence) {
    return static_cast<SongFileReader *>(opaque)->seek(offset, whence);
}

int SongFileReader::read(uint8_t *buffer, int size) {
    if (passing_over_ && run_ >= kMostJunkBytes) {
        // A stretch found before (FFmpeg sought back) goes on where it went on then.
        const auto known = std::find_if(stretches_.begin(), stretches_.end(),
                                        [&](const Stretch &s) { return s.position == position_; });
        if (known != stretches_.end()) {
            offset_ = known->offset;
        } else {
            offset_ = next_frame_start(offset_);
            // Kept in the order of positions: a seek forward may have passed over a run that a
            // later read meets.
            const Stretch found{position_, offset_};
            stretches_.insert(std::upper_bound(stretches_.begin(), stretches_.end(), found,
                                               [](const Stretch &a, const Stretch &b) {
                                                   return a.position < b.position;
                                               }),
                              found);
        }
        run_ = 0;
        after_ff_ = false;
    }
    advise_read_at(offset_);
    const ssize_t n = read_at(fd_, buffer, static_cast<size_t>(size), offset_);
    if (n < 0) return AVERROR(errno);
    if (n == 0) return AVERROR_EOF;
    next_read_ = offset_ + n;
    in_a_row_ += n;
    const size_t given =
        passing_over_ ? deliverable(buffer, static_cast<size_t>(n)) : static_cast<size_t>(n);
    position_ += static_cast<int64_t>(given);
    offset_ += static_cast<int64_t>(given);
    return static_cast<int>(given);
}

void SongFileReader::advise_read_at(int64_t offset) {
    if (offset != next_read_) {
        in_a_row_ = 0;
        if (!scattered_) (void)posix_fadvise(fd_, 0, 0, POSIX_FADV_RANDOM);
        scattered_ = true;
    } else if (scattered_ && in_a_row_ >= kStreamBytes) {
        (void)posix_fadvise(fd_, 0, 0, POSIX_FADV_NORMAL);
        scattered_ = false;
    }
}

size_t SongFileReader::deliverable(const uint8_t *bytes, size_t count) {
    size_t given = 0;
    while (given < count && run_ < kMostJunkBytes) {
        const uint8_t byte = bytes[given++];
        // The 0xFF that starts a frame counts in the run until its second byte shows it.
        run_ = starts_frame(after_ff_, byte) ? 0 : run_ + 1;
        after_ff_ = byte == 0xFF;
    }
    return given;
}

int64_t SongFileReader::next_frame_start(int64_t from) const {
    uint8_t chunk[kScanBytes];
    bool after_ff = false;
    for (int64_t at = from; at < size_;) {
        // A hole reads as zeros: it holds no frame start, and is passed over unread.
        const off_t data = lseek(fd_, static_cast<off_t>(at), SEEK_DATA);
        if (data < 0 && errno == ENXIO) return size_;  // holes to the end
        if (data > at) {
            at = data;
            after_ff = false;
        }
        const ssize_t n = read_at(fd_, chunk, sizeof chunk, at);
        if (n == 0) return size_;
        if (n < 0) return at;  // the read that follows says why
        for (ssize_t i = 0; i < n; ++i) {
            if (starts_frame(after_ff, chunk[i])) return at + i - 1;
            after_ff = chunk[i] == 0xFF;
        }
        at += n;
    }
    return size_;
}

int64_t SongFileReader::seek(int64_t offset, int whence) {
    whence &= ~AVSEEK_FORCE;
    // FFmpeg's size of the file: the whole file, as it would have read it.
    if (whence == AVSEEK_SIZE) return size_;
    int64_t position = offset;
    if (whence == SEEK_CUR) position = position_ + offset;
    if (whence == SEEK_END) position = size_ + offset;
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return AVERROR(EINVAL);
    if (position < 0) return AVERROR(EINVAL);
    // The stretch that holds the position: the last one that starts at or before it.
    const auto after = std::upper_bound(stretches_.begin(), stretches_.end(), position,
                                        [](int64_t p, const Stretch &s) { return p < s.position; });
    const Stretch &stretch = *(after - 1);
    position_ = position;
    offset_ = stretch.offset + (position - stretch.position);
    run_ = 0;
    after_ff_ = false;
    return position_;
}

}  // namespace amplora::gain
