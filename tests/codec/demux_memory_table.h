// An SCMN_MFAL table that serves one file from memory and counts every call: a demuxer that
// works from it can only have reached the bytes through the table.
#ifndef AMPLORA_TESTS_DEMUX_MEMORY_TABLE_H
#define AMPLORA_TESTS_DEMUX_MEMORY_TABLE_H

#include <cstdint>
#include <string>
#include <vector>

#include "codec/scmn_mfal.h"

namespace amplora::test {

class MemoryTable {
public:
    enum class Kind {
        kFile,       // the bytes, read only
        kMissing,    // open gives null, as for a path that does not exist
        kDirectory,  // opens, but reads give nothing and the size is huge (a directory's stdio)
    };

    explicit MemoryTable(std::vector<uint8_t> bytes, Kind kind = Kind::kFile);
    ~MemoryTable();
    MemoryTable(const MemoryTable &) = delete;
    MemoryTable &operator=(const MemoryTable &) = delete;

    // A fixture copied to a temporary file, loaded from there, and the copy removed: nothing is
    // left at any path for a demuxer to open by name.
    static std::vector<uint8_t> load_and_unlink(const std::string &fixture_name);

    SCMN_MFAL *table() { return &table_; }
    const std::vector<uint8_t> &bytes() const { return bytes_; }

    struct Counts {
        int open = 0, close = 0, read = 0, write = 0, getpos = 0, setpos = 0, skip = 0, getsize = 0;
        int64_t bytes_read = 0;
    };
    const Counts &counts() const { return counts_; }
    int open_handles() const { return counts_.open - failed_opens_ - counts_.close; }

private:
    struct Handle;
    static MemoryTable &of(SCMN_MFAL *table);
    static SCMN_MFAL_FD open(SCMN_MFAL *table, unsigned long omode);
    static void close(SCMN_MFAL_FD fd);
    static int read(SCMN_MFAL_FD fd, unsigned char *buf, int size);
    static int write(SCMN_MFAL_FD fd, unsigned char *buf, int size);
    static int getpos(SCMN_MFAL_FD fd, SCMN_MFAL_FPOS *p);
    static int setpos(SCMN_MFAL_FD fd, SCMN_MFAL_FPOS *p);
    static int skip(SCMN_MFAL_FD fd, SCMN_MFAL_FSIZE *size);
    static int getsize(SCMN_MFAL_FD fd, SCMN_MFAL_FSIZE *size);

    std::vector<uint8_t> bytes_;
    Kind kind_;
    SCMN_MFAL table_{};
    Counts counts_;
    int failed_opens_ = 0;
};

}  // namespace amplora::test

#endif
