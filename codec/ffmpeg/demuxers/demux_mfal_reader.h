// A file reached through an SCMN_MFAL table and read in large blocks: the bytes around one
// place are held, and the table is read (and moved) only when a view reaches past them, so a
// walk over the file costs one read call per block.
#ifndef AMPLORA_CODEC_FFMPEG_DEMUX_MFAL_READER_H
#define AMPLORA_CODEC_FFMPEG_DEMUX_MFAL_READER_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "codec/scmn_mfal.h"
#include "demux_common.h"

namespace amplora::codec {

class MfalReader {
public:
    // The largest view: a block of this many bytes is read at a time.
    static constexpr size_t kBlockBytes = 64 * 1024;

    MfalReader() = default;
    ~MfalReader();
    MfalReader(const MfalReader &) = delete;
    MfalReader &operator=(const MfalReader &) = delete;

    // Opens one read-only handle through `table`, which must outlive this reader. kInvalidArgument
    // for no table or one without open, close, read or setpos; kFileIo when open gives no handle.
    Status open(SCMN_MFAL *table);
    // Closes the handle (also done by the destructor).
    void close();

    // The size the table's getsize reports, -1 when it has none or it fails.
    int64_t size() const { return size_; }

    // Makes the bytes [pos, pos + count) available, count at most kBlockBytes: *data points at
    // pos and *available counts the bytes held from there, fewer than count only at the end of
    // the file, possibly more. The bytes stay valid until the next call.
    Status view(int64_t pos, size_t count, const uint8_t **data, size_t *available);

private:
    // Fills the block from `pos` on, keeping the bytes already held from there.
    Status refill(int64_t pos);

    SCMN_MFAL *table_ = nullptr;
    SCMN_MFAL_FD fd_ = nullptr;
    std::unique_ptr<uint8_t[]> block_;
    int64_t start_ = 0;     // file position of block_[0]
    size_t held_ = 0;       // bytes of the file held from start_ on
    int64_t io_pos_ = -1;   // where the handle stands, -1 when not known
    int64_t eof_pos_ = -1;  // the end of the file, once a read has met it
    int64_t size_ = -1;
};

}  // namespace amplora::codec

#endif
