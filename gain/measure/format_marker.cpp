/*
 * Checks whether a file's opening bytes hold the marker that its name's ending calls for.
 * not_of_its_format() takes the lower-cased ending, reads the start of the file once and searches
 * it at every offset, so a marker behind leading tags or junk still counts. A match shows only
 * that the marker's bytes occur, not that the file decodes.
 */
#include "format_marker.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <vector>

namespace amplora::gain {
namespace {

constexpr size_t kLookedAtBytes = 1 << 20;

std::vector<unsigned char> first_bytes(const std::string &path) {
    std::vector<unsigned char> bytes;
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return bytes;
    bytes.resize(kLookedAtBytes);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    // Cuts off the zero-filled tail that read() never reached, so only bytes of the file are
    // searched.
    bytes.resize(done);
    return bytes;
}

// A frame sync whose next bits are no reserved value: an MPEG version, a layer, a bit rate
// index other than 15 and a sample rate index other than 3.
bool mpeg_audio_header_at(const std::vector<unsigned char> &b, size_t i) {
    // FF FB 90 passes: version bits 3, layer bits 1, bit rate index 9, sample rate index 0.
    return b[i] == 0xFF && (b[i + 1] & 0xE0) == 0xE0 && ((b[i + 1] >> 3) & 3) != 1 &&
           ((b[i + 1] >> 1) & 3) != 0 && (b[i + 2] >> 4) != 15 && ((b[i + 2] >> 2) & 3) != 3;
}

bool adts_header_at(const std::vector<unsigned char> &b, size_t i) {
    // The mask wants twelve sync bits set and both layer bits clear, ignoring the version and
    // protection bits: FF F1 and FF F9 pass, FF FB does not.
    return b[i] == 0xFF && (b[i + 1] & 0xF6) == 0xF0;
}

template <typename Header> bool holds_header(const std::vector<unsigned char> &bytes, Header at) {
    // The MPEG test reads two bytes past `i`, hence the bound; fewer than three bytes hold no
    // header.
    for (size_t i = 0; i + 2 < bytes.size(); ++i) {
        if (at(bytes, i)) return true;
    }
    return false;
}

bool holds(const std::vector<unsigned char> &bytes, std::initializer_list<unsigned char> marker) {
    return std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end()) != bytes.end();
}

std::string ending_of(const std::string &path) {
    // Searching for a slash too keeps a dot in a folder's name from counting: "a.b/song" has no
    // ending.
    const size_t dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.') return {};
    std::string ending = path.substr(dot + 1);
    for (char &c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ending;
}

}  // namespace

std::optional<std::string> not_of_its_format(const std::string &path) {
    const std::string ending = ending_of(path);
    if (ending != "mp3" && ending != "aac" && ending != "flac" && ending != "wma") return {};
    const std::vector<unsigned char> bytes = first_bytes(path);
    if (ending == "mp3" && !holds_header(bytes, mpeg_audio_header_at))
        return "not an MP3 file (no MP3 frame header found)";
    if (ending == "aac" && !holds_header(bytes, adts_header_at))
        return "not an AAC file (no ADTS frame header found)";
    if (ending == "flac" && !holds(bytes, {'f', 'L', 'a', 'C'}))
        return "not a FLAC file (no FLAC stream marker found)";
    if (ending == "wma" && !holds(bytes, {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11}))
        return "not a WMA file (no ASF header found)";
    return {};
}

}  // namespace amplora::gain
