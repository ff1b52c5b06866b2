/*
 * Serves views of a file out of one block in memory. view() answers from the block when it can;
 * otherwise refill() slides the bytes still wanted to the front, places the handle behind them and
 * reads until the block is full or the file ends. The first held_ bytes of the block always mirror
 * the file from start_ on, and io_pos_ follows the handle, so a forward walk needs no setpos. An
 * end once met is remembered, which spares further reads there.
 */
#include "demux_mfal_reader.h"

#include <algorithm>
#include <cstring>

namespace amplora::codec {

MfalReader::~MfalReader() { close(); }

Status MfalReader::open(SCMN_MFAL *table) {
    close();
    if (table == nullptr || table->open == nullptr || table->close == nullptr ||
        table->read == nullptr || table->setpos == nullptr)
        return Status::kInvalidArgument;
    // Left uninitialised: held_ says how many bytes are valid, and close() has just set it to 0.
    block_ = std::make_unique_for_overwrite<uint8_t[]>(kBlockBytes);
    fd_ = table->open(table, 0);
    if (fd_ == nullptr) return Status::kFileIo;
    // Stored only once a handle exists, so a failed open leaves both null and close() has nothing
    // to call.
    table_ = table;
    // A new handle is taken to stand at byte 0, so a first view there costs no setpos.
    io_pos_ = 0;
    SCMN_MFAL_FSIZE size = 0;
    // Without a usable answer size_ keeps the -1 that close() gave it.
    if (table->getsize != nullptr && table->getsize(fd_, &size) == 0 && size >= 0) size_ = size;
    return Status::kOk;
}

// Besides releasing the handle, this puts back the starting values that open() relies on; the
// positions at -1 mean not known.
void MfalReader::close() {
    if (fd_ != nullptr) table_->close(fd_);
    fd_ = nullptr;
    table_ = nullptr;
    start_ = 0;
    held_ = 0;
    io_pos_ = -1;
    eof_pos_ = -1;
    size_ = -1;
}

Status MfalReader::view(int64_t pos, size_t count, const uint8_t **data, size_t *available) {
    if (fd_ == nullptr) return Status::kUnexpectedCall;
    if (pos < 0 || count > kBlockBytes) return Status::kInvalidArgument;
    const int64_t held_end = start_ + static_cast<int64_t>(held_);
    // A pos equal to held_end counts as held with no bytes after it, so refill() can read straight
    // on from there.
    const bool holds_start = pos >= start_ && pos <= held_end;
    const bool at_the_end = eof_pos_ >= 0 && held_end >= eof_pos_;
    // With bytes 0 to 65535 held, a view of 1000 bytes at 65000 reaches 66000 and so refills: 536
    // bytes are kept and up to 65000 read. Once the block reaches the known end, the shorter view
    // is given without another read.
    if (!holds_start || (pos + static_cast<int64_t>(count) > held_end && !at_the_end)) {
        const Status status = refill(pos);
        if (status != Status::kOk) return status;
    }
    // This is 0 after a refill, which makes pos the start of the block.
    const size_t skipped = static_cast<size_t>(pos - start_);
    *data = block_.get() + skipped;
    *available = held_ - skipped;
    return Status::kOk;
}

Status MfalReader::refill(int64_t pos) {
    const int64_t held_end = start_ + static_cast<int64_t>(held_);
    if (pos >= start_ && pos <= held_end) {
        const size_t kept = static_cast<size_t>(held_end - pos);
        // memmove, not memcpy, because the kept bytes may overlap their new place.
        std::memmove(block_.get(), block_.get() + (held_ - kept), kept);
        held_ = kept;
    } else {
        held_ = 0;
    }
    start_ = pos;
    const int64_t read_pos = start_ + static_cast<int64_t>(held_);
    // Nothing can follow a known end. A pos beyond it leaves the block empty and still gives kOk,
    // so the view reports 0 bytes available.
    if (eof_pos_ >= 0 && read_pos >= eof_pos_) return Status::kOk;
    if (io_pos_ != read_pos) {
        SCMN_MFAL_FPOS target = read_pos;
        if (table_->setpos(fd_, &target) != 0) {
            // Where a failed move left the handle is unknown; -1 never equals a read position, so
            // the next refill that reads must call setpos again.
            io_pos_ = -1;
            return Status::kFileIo;
        }
        io_pos_ = read_pos;
    }
    // The table may return less than asked, so reading goes on until the block is full or a read
    // gives nothing.
    while (held_ < kBlockBytes) {
        const int want = static_cast<int>(kBlockBytes - held_);
        const int got = table_->read(fd_, block_.get() + held_, want);
        if (got <= 0) {  // the end of the file (the table does not tell a failure from it)
            eof_pos_ = io_pos_;
            break;
        }
        // Clamped so that a count above the request cannot push held_ past the block.
        const size_t taken = static_cast<size_t>(std::min(got, want));
        held_ += taken;
        io_pos_ += static_cast<int64_t>(taken);
    }
    return Status::kOk;
}

}  // namespace amplora::codec
