// A TagLib stream over a file descriptor that remembers the first failed read, write, flush or
// truncation. TagLib's own file stream drops the result of every write, so a full disk in the
// middle of moving the audio would leave a torn copy that TagLib calls saved.
#ifndef AMPLORA_GAIN_TAGS_CHECKED_STREAM_H
#define AMPLORA_GAIN_TAGS_CHECKED_STREAM_H

#include <sys/types.h>
#include <taglib/tiostream.h>

#include <string>
#include <vector>

namespace amplora::gain {

class CheckedStream final : public TagLib::IOStream {
public:
    // Reads and writes `fd` (which the caller keeps open, and closes) at the stream's own
    // position; a `read_only` stream refuses every change.
    CheckedStream(int fd, bool read_only);

    // The first I/O failure: the system's reason, after what failed unless it was a write;
    // empty while there was none.
    const std::string &error() const { return error_; }

    TagLib::FileName name() const override { return ""; }
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector &data) override;
    void insert(const TagLib::ByteVector &data, unsigned long start = 0,
                unsigned long replace = 0) override;
    void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
    bool readOnly() const override { return read_only_; }
    bool isOpen() const override { return fd_ >= 0; }
    void seek(long offset, Position p = Beginning) override;
    long tell() const override { return static_cast<long>(position_); }
    long length() override;
    void truncate(long length) override;

private:
    bool write_at(off_t offset, const char *data, size_t size);
    ssize_t read_at(off_t offset, char *data, size_t size);
    // Moves the bytes from `from` to the end of the file by `shift` bytes (either way); a
    // shrinking move ends the file after the moved bytes.
    bool move_tail(off_t from, off_t shift);
    bool copy_chunk(off_t from, off_t to, size_t size, std::vector<char> &buffer);
    bool may_write();
    void fail(const char *what);

    int fd_;
    bool read_only_;
    off_t position_ = 0;
    std::string error_;
};

}  // namespace amplora::gain

#endif
