// Results of earlier scans, kept in a JSON-lines file: one record per line, keyed by the path,
// size and modification time of the file, appended as files finish.
#ifndef AMPLORA_TOOLS_SCAN_CACHE_H
#define AMPLORA_TOOLS_SCAN_CACHE_H

#include <memory>
#include <string>
#include <unordered_map>

#include "library_walk.h"
#include "scan_result.h"

namespace amplora_cli {

class ScanCache {
public:
    // Opens the file, making it when it is missing, and reads its records. Lines that are torn
    // or do not hold a whole valid record are left out, with one warning on stderr. Null, with
    // a message on stderr, when the file cannot be opened or read.
    static std::unique_ptr<ScanCache> open(const std::string &path);
    ~ScanCache();
    ScanCache(const ScanCache &) = delete;
    ScanCache &operator=(const ScanCache &) = delete;

    // The result kept for this path, when its size and modification time are unchanged.
    const ScanResult *find(const ScanItem &item) const;

    // Adds the record of a file that was analysed (failures are not kept: they may pass). The
    // line is written in one piece under an exclusive lock, so runs sharing the file never
    // interleave their lines.
    void append(const ScanItem &item, const ScanResult &result);

    int fd() const { return fd_; }

private:
    struct Entry {
        int64_t size;
        int64_t mtime_ns;
        ScanResult result;
    };

    ScanCache(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
    bool load();
    void keep_line(std::string_view line, size_t number, size_t *damaged, size_t *first_damaged);

    std::string path_;
    int fd_;
    bool write_failed_ = false;
    std::unordered_map<std::string, Entry> entries_;
};

// The cache line of a record (without its line feed).
std::string cache_line(const ScanItem &item, const ScanResult &result);

}  // namespace amplora_cli

#endif
