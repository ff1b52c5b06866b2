#include "demux_asf_header_check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace amplora::codec {
namespace {

constexpr uint8_t kHeaderGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                     0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr uint8_t kStreamPropertiesGuid[16] = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                               0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr uint8_t kDataGuid[16] = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                   0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr uint8_t kHeaderExtensionGuid[16] = {0xB5, 0x03, 0xBF, 0x5F, 0x2E, 0xA9, 0xCF, 0x11,
                                              0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr size_t kObjectHeaderBytes = 24;  // GUID and 64-bit size
// A header extension: its object header, a reserved GUID and 16 bits, the size of its objects.
constexpr uint64_t kHeaderExtensionFixedBytes = 46;
constexpr uint64_t kHeaderObjectBytes = 30;  // and the child count and two reserved bytes
// A stream properties object: its object header, stream type, error correction type, time
// offset, then the type-specific and error correction lengths at these offsets.
constexpr size_t kTypeSpecificLengthAt = 64;
constexpr size_t kCorrectionLengthAt = 68;
constexpr uint64_t kStreamPropertiesFixedBytes = 78;
constexpr size_t kStreamPropertiesLook = 72;  // the bytes read of one: up to both lengths
constexpr size_t kChunkBytes = 64 * 1024;

uint64_t le(const uint8_t *p, int bytes) {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
    return value;
}

class OpenFile {
public:
    explicit OpenFile(SCMN_MFAL *table) : table_(table) {
        if (table_ != nullptr && table_->open != nullptr && table_->read != nullptr &&
            table_->setpos != nullptr && table_->close != nullptr)
            fd_ = table_->open(table_, 0);
    }
    ~OpenFile() {
        if (fd_ != nullptr) table_->close(fd_);
    }
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;

    bool is_open() const { return fd_ != nullptr; }
    int64_t size() const {
        SCMN_MFAL_FSIZE size = -1;
        if (table_->getsize == nullptr || table_->getsize(fd_, &size) != 0) return -1;
        return size;
    }
    // Reads up to `count` bytes at `pos`; the number read.
    size_t read_at(int64_t pos, uint8_t *buf, size_t count) {
        SCMN_MFAL_FPOS at = pos;
        if (table_->setpos(fd_, &at) != 0) return 0;
        size_t got = 0;
        while (got < count) {
            const int n = table_->read(fd_, buf + got, static_cast<int>(count - got));
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        return got;
    }

private:
    SCMN_MFAL *table_;
    SCMN_MFAL_FD fd_ = nullptr;
};

// Whether the stream properties object whose first kStreamPropertiesLook bytes are at `p`, at
// `pos`, fits the file ending at `file_end` and holds the data it states.
bool stream_properties_fit(const uint8_t *p, uint64_t pos, uint64_t file_end) {
    const uint64_t size = le(p + 16, 8);
    const uint64_t stated = kStreamPropertiesFixedBytes + le(p + kTypeSpecificLengthAt, 4) +
                            le(p + kCorrectionLengthAt, 4);
    return size <= file_end - pos && stated <= size;
}

// Where FFmpeg stops reading header objects: at the data object, found by walking the objects
// from the header's first child by their sizes (FFmpeg reads on past the header's stated end,
// and into the header extension), or at the end of the file.
uint64_t header_objects_end(OpenFile &file, uint64_t file_size) {
    uint64_t pos = kHeaderObjectBytes;
    uint8_t object[kObjectHeaderBytes];
    while (pos < file_size &&
           file.read_at(static_cast<int64_t>(pos), object, sizeof object) == sizeof object) {
        if (std::memcmp(object, kDataGuid, sizeof kDataGuid) == 0) return pos;
        const uint64_t size = le(object + 16, 8);
        if (size < kObjectHeaderBytes) return pos;  // FFmpeg refuses the file here
        const bool extension = std::memcmp(object, kHeaderExtensionGuid, 16) == 0;
        const uint64_t step = extension ? kHeaderExtensionFixedBytes : size;
        if (step > file_size - pos) return file_size;
        pos += step;
    }
    return std::min(pos, file_size);
}

}  // namespace

bool asf_header_sizes_hold(SCMN_MFAL *table) {
    OpenFile file(table);
    if (!file.is_open()) return true;
    uint8_t head[kHeaderObjectBytes];
    if (file.read_at(0, head, sizeof head) < sizeof head ||
        std::memcmp(head, kHeaderGuid, sizeof kHeaderGuid) != 0)
        return true;
    const int64_t size = file.size();
    const uint64_t file_size =
        size > 0 ? static_cast<uint64_t>(size) : std::numeric_limits<uint64_t>::max();
    if (le(head + 16, 8) > file_size) return false;

    // Every stream properties object FFmpeg may read, nested ones too, read in chunks that
    // overlap by one object's look.
    const uint64_t end = header_objects_end(file, file_size);
    std::vector<uint8_t> chunk(kChunkBytes + kStreamPropertiesLook);
    for (uint64_t pos = kHeaderObjectBytes; pos < end; pos += kChunkBytes) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(chunk.size(), file_size - pos));
        const size_t got = file.read_at(static_cast<int64_t>(pos), chunk.data(), want);
        const uint8_t *const last = chunk.data() + std::min(got, kChunkBytes);
        const uint8_t *const stop = chunk.data() + got;
        for (const uint8_t *p = chunk.data(); p < last; ++p) {
            p = std::search(p, stop, std::begin(kStreamPropertiesGuid),
                            std::end(kStreamPropertiesGuid));
            if (p >= last) break;
            // Cut off by the end of the file: no room for what it states.
            if (stop - p < static_cast<std::ptrdiff_t>(kStreamPropertiesLook)) return false;
            const uint64_t at = pos + static_cast<uint64_t>(p - chunk.data());
            if (!stream_properties_fit(p, at, file_size)) return false;
        }
        if (got < want) break;  // the file ended
    }
    return true;
}

}  // namespace amplora::codec
