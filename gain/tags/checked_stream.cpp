/*
 * Does TagLib's reading, writing, inserting and removing with pread and pwrite at explicit
 * offsets, so position_ alone says where the stream is. insert() and removeBlock() both go through
 * move_tail(), which shifts the rest of the file in chunks with copy_chunk(). The changing calls
 * give TagLib no result, so fail() puts the first failure in error_, and from then on every change
 * is refused. The caller has to look at error() after saving to learn of it.
 */
#include "checked_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace amplora::gain {
namespace {

constexpr size_t kMoveChunk = 1 << 20;
constexpr unsigned long kSmallRead = 4096;

}  // namespace

CheckedStream::CheckedStream(int fd, bool read_only) : fd_(fd), read_only_(read_only) {}

// Reads errno, so it must follow the failed call with nothing in between that could change it. A
// later failure does not replace the first.
void CheckedStream::fail(const char *what) {
    if (!error_.empty()) return;
    error_ = *what ? std::string(what) + ": " + std::strerror(errno) : std::strerror(errno);
}

bool CheckedStream::may_write() {
    if (!read_only_) return true;
    errno = EBADF;
    fail("cannot write a read-only song");
    return false;
}

// Gives fewer bytes than asked only at the end of the file, and -1 on a failure, which is then
// already recorded.
ssize_t CheckedStream::read_at(off_t offset, char *data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t got = pread(fd_, data + done, size - done, offset + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            fail("cannot read");
            return -1;
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

bool CheckedStream::write_at(off_t offset, const char *data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t put =
            pwrite(fd_, data + done, size - done, offset + static_cast<off_t>(done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            // A write that puts 0 bytes sets no errno, so it is given the reason of a full disk.
            if (put == 0) errno = ENOSPC;
            fail("");
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

TagLib::ByteVector CheckedStream::readBlock(unsigned long length) {
    if (length == 0) return {};
    // A damaged length field may ask for far more than the file holds; TagLib's many small
    // reads are not worth a look at the file's size each.
    if (length > kSmallRead) {
        // At position 100000 of a 101000-byte file, a request for 1000000 bytes becomes 1000; at
        // or past the end it becomes 0.
        const long size = this->length();
        length =
            std::min(length, position_ < size ? static_cast<unsigned long>(size - position_) : 0UL);
    }
    TagLib::ByteVector block(static_cast<unsigned int>(length), 0);
    if (block.isEmpty()) return block;
    const ssize_t got = read_at(position_, block.data(), block.size());
    if (got < 0) return {};
    block.resize(static_cast<unsigned int>(got));
    position_ += got;
    return block;
}

void CheckedStream::writeBlock(const TagLib::ByteVector &data) {
    if (!may_write() || !error_.empty()) return;
    if (write_at(position_, data.data(), data.size())) position_ += data.size();
}

bool CheckedStream::copy_chunk(off_t from, off_t to, size_t size, std::vector<char> &buffer) {
    if (read_at(from, buffer.data(), size) != static_cast<ssize_t>(size)) {
        // A failed read has left its reason in error_ already; with none there, the read merely
        // came up short.
        if (error_.empty()) {
            errno = EIO;
            fail("the file shrank while its tags were written");
        }
        return false;
    }
    return write_at(to, buffer.data(), size);
}

bool CheckedStream::move_tail(off_t from, off_t shift) {
    struct stat status = {};
    if (fstat(fd_, &status) != 0) {
        fail("cannot look at the file");
        return false;
    }
    const off_t end = status.st_size;
    if (shift == 0) return true;
    std::vector<char> buffer(kMoveChunk);
    if (shift > 0) {
        // Growing: from the end backwards, so that nothing is written over before it is read.
        for (off_t at = end; at > from;) {
            const size_t chunk = static_cast<size_t>(std::min<off_t>(at - from, kMoveChunk));
            at -= static_cast<off_t>(chunk);
            if (!copy_chunk(at, at + shift, chunk, buffer)) return false;
        }
        return true;
    }
    // Shrinking goes from front to back, as each chunk lands below where it was read.
    for (off_t at = from; at < end;) {
        const size_t chunk = static_cast<size_t>(std::min<off_t>(end - at, kMoveChunk));
        if (!copy_chunk(at, at + shift, chunk, buffer)) return false;
        at += static_cast<off_t>(chunk);
    }
    // What was removed may reach the end of the file, or past it: the file then ends where
    // the removed part began.
    if (ftruncate(fd_, from + shift + std::max<off_t>(0, end - from)) != 0) {
        fail("cannot truncate");
        return false;
    }
    return true;
}

void CheckedStream::insert(const TagLib::ByteVector &data, unsigned long start,
                           unsigned long replace) {
    if (!may_write() || !error_.empty()) return;
    const off_t at = static_cast<off_t>(start);
    // Signed, as the tail may go either way: 10 bytes in place of 50 give -40.
    const off_t shift = static_cast<off_t>(data.size()) - static_cast<off_t>(replace);
    // The tail moves first, as data longer than what it replaces would otherwise overwrite the
    // start of it.
    if (!move_tail(at + static_cast<off_t>(replace), shift)) return;
    if (write_at(at, data.data(), data.size())) position_ = at + static_cast<off_t>(data.size());
}

void CheckedStream::removeBlock(unsigned long start, unsigned long length) {
    if (!may_write() || !error_.empty() || length == 0) return;
    const off_t at = static_cast<off_t>(start);
    move_tail(at + static_cast<off_t>(length), -static_cast<off_t>(length));
}

void CheckedStream::seek(long offset, Position p) {
    off_t base = 0;
    if (p == Current) base = position_;
    if (p == End) base = length();
    // A target before the start becomes 0; one past the end is kept, and a read there gives an
    // empty block.
    position_ = std::max<off_t>(0, base + offset);
}

long CheckedStream::length() {
    struct stat status = {};
    if (fstat(fd_, &status) != 0) {
        fail("cannot look at the file");
        return 0;
    }
    return static_cast<long>(status.st_size);
}

void CheckedStream::truncate(long length) {
    if (!may_write() || !error_.empty()) return;
    if (ftruncate(fd_, static_cast<off_t>(length)) != 0) fail("cannot truncate");
}

}  // namespace amplora::gain
