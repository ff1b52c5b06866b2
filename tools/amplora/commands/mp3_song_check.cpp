#include "mp3_song_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace amplora::cli {
namespace {

std::string open_error(int error) {
    switch (error) {
    case ENOENT: return "no such file";
    case EACCES: return "permission denied";
    case ENOTDIR: return "no such file (a part of the path is not a folder)";
    default: return std::strerror(error);
    }
}

const char *file_kind(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a plain file";
}

}  // namespace

std::string unreadable_reason(const char *path) {
    struct stat status {};
    if (stat(path, &status) != 0) return open_error(errno);
    if (S_ISDIR(status.st_mode)) return "is a folder";
    if (!S_ISREG(status.st_mode)) {
        return std::string("not a regular file (") + file_kind(status.st_mode) + ")";
    }
    // The header analyses count bytes in an int, and refuse a larger file with their failure
    // value; say so, rather than that it holds no MP3 frame.
    if (status.st_size > INT_MAX) return "too large for the header analyses (over 2 GiB)";
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return open_error(errno);
    close(fd);
    return {};
}

int file_failed(const char *path, const std::string &reason) {
    std::fprintf(stderr, "amplora: %s: %s\n", path, reason.c_str());
    return 1;
}

std::optional<StreamFacts> mp3_song_facts(char *path) {
    if (const std::string reason = unreadable_reason(path); !reason.empty()) {
        file_failed(path, reason);
        return std::nullopt;
    }
    const StreamFacts facts = read_stream_facts(path);
    // The sample rate may be that of a candidate header that was refused; a frame length is
    // only set by a header that was taken.
    if (facts.frame_length <= 0) {
        file_failed(path, "not an MP3 file (no MP3 frame header found)");
        return std::nullopt;
    }
    return facts;
}

int too_short(const char *path, const char *what, int min_frames, int sample_rate) {
    char reason[160];
    const double seconds = std::ceil(static_cast<double>(min_frames) * 1152.0 / sample_rate);
    std::snprintf(reason, sizeof reason,
                  "too short for %s (it takes %d frames or more, %.0f s at %d Hz)", what,
                  min_frames, seconds, sample_rate);
    return file_failed(path, reason);
}

}  // namespace amplora::cli
