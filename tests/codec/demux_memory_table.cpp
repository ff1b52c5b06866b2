/*
 * Serves a byte vector as a read-only file through the callbacks of an SCMN_MFAL table. Open finds
 * its MemoryTable through the table, and each handle it returns carries that owner and a position
 * of its own, so several handles can read independently. Every callback counts its call before it
 * tests anything, so refused calls are counted too. The MemoryTable must outlive its handles,
 * which point back to it.
 */
#include "demux_memory_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "temp_file.h"

namespace amplora::test {
namespace {
// The largest signed 32-bit value: the highest position setpos and skip accept, and the size a
// directory reports.
constexpr SCMN_MFAL_FPOS kMaxPosition = 0x7FFFFFFF;
}

struct MemoryTable::Handle {
    MemoryTable *owner;
    SCMN_MFAL_FPOS pos;
};

MemoryTable::MemoryTable(std::vector<uint8_t> bytes, Kind kind)
    : bytes_(std::move(bytes)), kind_(kind) {
    table_.open = &MemoryTable::open;
    table_.close = &MemoryTable::close;
    table_.read = &MemoryTable::read;
    table_.write = &MemoryTable::write;
    table_.getpos = &MemoryTable::getpos;
    table_.setpos = &MemoryTable::setpos;
    table_.skip = &MemoryTable::skip;
    table_.getsize = &MemoryTable::getsize;
    // The callbacks are static and open is given only the table, so this pointer is its one way
    // back to the object.
    table_.pdata[0] = this;
}

MemoryTable::~MemoryTable() = default;

std::vector<uint8_t> MemoryTable::load_and_unlink(const std::string &fixture_name) {
    auto *copy = new TempFile(read_file(fixture(fixture_name)), "_" + fixture_name);
    // The path is copied out because it is needed after the delete, to check that it no longer
    // opens.
    const std::string path = copy->path();
    std::vector<uint8_t> bytes = read_file(path);
    delete copy;  // removes the file
    if (std::FILE *still = std::fopen(path.c_str(), "rb")) {
        std::fclose(still);
        throw std::runtime_error("the copy was not removed: " + path);
    }
    return bytes;
}

MemoryTable &MemoryTable::of(SCMN_MFAL *table) {
    return *static_cast<MemoryTable *>(table->pdata[0]);
}

SCMN_MFAL_FD MemoryTable::open(SCMN_MFAL *table, unsigned long omode) {
    MemoryTable &self = of(table);
    self.counts_.open += 1;
    if (self.kind_ == Kind::kMissing || (omode & 1u) != 0) {  // no file, and never writable
        // Counted apart because no close follows a refused open; open_handles() subtracts it.
        self.failed_opens_ += 1;
        return nullptr;
    }
    return new Handle{&self, 0};
}

void MemoryTable::close(SCMN_MFAL_FD fd) {
    auto *handle = static_cast<Handle *>(fd);
    handle->owner->counts_.close += 1;
    delete handle;
}

int MemoryTable::read(SCMN_MFAL_FD fd, unsigned char *buf, int size) {
    auto *handle = static_cast<Handle *>(fd);
    MemoryTable &self = *handle->owner;
    self.counts_.read += 1;
    if (self.kind_ == Kind::kDirectory || size <= 0) return 0;
    const auto length = static_cast<SCMN_MFAL_FPOS>(self.bytes_.size());
    if (handle->pos >= length) return 0;
    // With 10 bytes, position 8 and a request for 4, this gives 2, and the next read gives 0.
    const int count = static_cast<int>(std::min<SCMN_MFAL_FPOS>(size, length - handle->pos));
    std::memcpy(buf, self.bytes_.data() + handle->pos, static_cast<size_t>(count));
    handle->pos += count;
    self.counts_.bytes_read += count;
    return count;
}

int MemoryTable::write(SCMN_MFAL_FD fd, unsigned char *, int) {
    static_cast<Handle *>(fd)->owner->counts_.write += 1;
    return 0;
}

int MemoryTable::getpos(SCMN_MFAL_FD fd, SCMN_MFAL_FPOS *p) {
    auto *handle = static_cast<Handle *>(fd);
    handle->owner->counts_.getpos += 1;
    *p = handle->pos;
    return 0;
}

int MemoryTable::setpos(SCMN_MFAL_FD fd, SCMN_MFAL_FPOS *p) {
    auto *handle = static_cast<Handle *>(fd);
    handle->owner->counts_.setpos += 1;
    // A position past the end of the bytes is accepted; a read there gives 0.
    if (*p < 0 || *p > kMaxPosition) return -1;
    handle->pos = *p;
    return 0;
}

int MemoryTable::skip(SCMN_MFAL_FD fd, SCMN_MFAL_FSIZE *size) {
    auto *handle = static_cast<Handle *>(fd);
    handle->owner->counts_.skip += 1;
    // Compared by subtraction, so a sum above the limit is never formed.
    if (*size <= 0 || *size > kMaxPosition - handle->pos) return -1;
    handle->pos += *size;
    return 0;
}

int MemoryTable::getsize(SCMN_MFAL_FD fd, SCMN_MFAL_FSIZE *size) {
    auto *handle = static_cast<Handle *>(fd);
    MemoryTable &self = *handle->owner;
    self.counts_.getsize += 1;
    *size = self.kind_ == Kind::kDirectory ? kMaxPosition
                                           : static_cast<SCMN_MFAL_FSIZE>(self.bytes_.size());
    return 0;
}

}  // namespace amplora::test
