#include "format_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <vector>

#include "stream_facts.h"
#include "support/unique_fd.h"

namespace amplora::cli {

using amplora::support::UniqueFd;

namespace {

// An ADTS header, a FLAC stream marker or an ASF header comes this early in any song of its
// format (behind tags at most).
constexpr size_t kLookedAtBytes = 1 << 20;

std::vector<unsigned char> first_bytes(const std::string &path) {
    std::vector<unsigned char> bytes;
    const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) return bytes;
    bytes.resize(kLookedAtBytes);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

bool holds(const std::vector<unsigned char> &bytes, std::initializer_list<unsigned char> marker) {
    return std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end()) != bytes.end();
}

// A 12-bit sync and MPEG-4 or MPEG-2 with layer 0, as every ADTS header has.
bool holds_adts_header(const std::vector<unsigned char> &bytes) {
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && (bytes[i + 1] & 0xF6) == 0xF0) return true;
    }
    return false;
}

}  // namespace

std::optional<std::string> not_of_its_format(const std::string &path, const std::string &format) {
    if (format == "mp3") {
        // The header commands' own search, so that they and the figure agree.
        std::string name = path;
        if (read_stream_facts(name.data()).frame_length > 0) return std::nullopt;
        return "not an MP3 file (no MP3 frame header found)";
    }
    const std::vector<unsigned char> bytes = first_bytes(path);
    if (format == "aac" && !holds_adts_header(bytes))
        return "not an AAC file (no ADTS frame header found)";
    if (format == "flac" && !holds(bytes, {'f', 'L', 'a', 'C'}))
        return "not a FLAC file (no FLAC stream marker found)";
    if (format == "wma" && !holds(bytes, {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11}))
        return "not a WMA file (no ASF header found)";
    return std::nullopt;
}

}  // namespace amplora::cli
