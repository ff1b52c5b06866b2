// ASF files whose header claims what the file cannot hold.
#include <algorithm>
#include <cstring>

#include "regression_inputs.h"

namespace amplora::fuzz {
namespace {

// The file properties object: its GUID, then where its fields lie from the object's start.
constexpr uint8_t kFilePropertiesGuid[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                             0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr size_t kFileSizeAt = 40;
constexpr size_t kPlayDurationAt = 64;
constexpr size_t kMaxPacketSizeAt = 96;
constexpr size_t kFilePropertiesSize = 104;
// The stream properties object: its GUID, its type-specific data length, and the format tag
// that opens its type-specific data (a WAVEFORMATEX).
constexpr uint8_t kStreamPropertiesGuid[16] = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                               0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr size_t kTypeSpecificLengthAt = 64;
constexpr size_t kHeaderSizeAt = 16;  // of the header object, at the start of the file
constexpr size_t kFormatTagAt = 78;

void put_le(Bytes &out, size_t at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

size_t find(const Bytes &bytes, const uint8_t (&guid)[16]) {
    return static_cast<size_t>(
        std::search(bytes.begin(), bytes.end(), std::begin(guid), std::end(guid)) - bytes.begin());
}

}  // namespace

Bytes asf_stream_data_claiming(const Bytes &asf, size_t keep_bytes, uint16_t format_tag,
                               uint32_t type_specific_bytes, bool header_ends_before) {
    Bytes out = asf_claiming(asf, keep_bytes, 0, 0);
    const size_t at = find(out, kStreamPropertiesGuid);
    if (at + kFormatTagAt + 2 > out.size()) return {};
    put_le(out, at + kTypeSpecificLengthAt, type_specific_bytes, 4);
    put_le(out, at + kFormatTagAt, format_tag, 2);
    if (header_ends_before) put_le(out, kHeaderSizeAt, at, 8);
    return out;
}

Bytes asf_claiming(const Bytes &asf, size_t keep_bytes, uint32_t max_packet_bytes,
                   uint64_t play_duration_100ns) {
    Bytes out(asf.begin(),
              asf.begin() + static_cast<std::ptrdiff_t>(std::min(keep_bytes, asf.size())));
    const auto found = std::search(out.begin(), out.end(), std::begin(kFilePropertiesGuid),
                                   std::end(kFilePropertiesGuid));
    const auto at = static_cast<size_t>(found - out.begin());
    if (found == out.end() || at + kFilePropertiesSize > out.size()) return {};
    // FFmpeg trusts the play duration only while the stated size is near the real one.
    put_le(out, at + kFileSizeAt, out.size(), 8);
    if (max_packet_bytes != 0) put_le(out, at + kMaxPacketSizeAt, max_packet_bytes, 4);
    if (play_duration_100ns != 0) put_le(out, at + kPlayDurationAt, play_duration_100ns, 8);
    return out;
}

}  // namespace amplora::fuzz
