// Results of earlier scans, kept as files finish, in a store chosen by the cache file
// (cache_store.h): a JSON-lines file, or an SQLite database for a cache too large to read
// whole at every run.
//
// A JSON-lines cache's first line names the format and its version (kCacheHeader); a file
// whose first line is not that is no cache of this tool and is refused, never written. Each
// record (a line, or a database row holding the same line) is: the file's canonical path (its
// folder resolved through ".", ".." and links, the name itself not followed; "file", with
// "file_hex" holding its exact bytes when it is not UTF-8, as in the reports), its size and
// modification time, the command and mode that made it, and what that command found. A record
// answers only for the same file, unchanged, and the same command and mode.
#ifndef AMPLORA_TOOLS_SCAN_CACHE_H
#define AMPLORA_TOOLS_SCAN_CACHE_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cache_record.h"
#include "cache_store.h"
#include "library_walk.h"
#include "scan_result.h"

namespace amplora::cli {

// The first line of every cache.
inline constexpr std::string_view kCacheHeader = R"({"cache":"amplora","version":1})";

// A line longer than this (without its line feed) is no record this tool writes: it is
// skipped, and reading it never holds more than this much of it.
constexpr size_t kMaxCacheLine = 256 * 1024;

// The record a line holds, when it is one JSON object of at most kMaxRecordDepth levels that
// checked_record takes (cache_record_check.h); nothing for any other line.
std::optional<CacheRecord> parse_cache_line(std::string_view line);

// The line of a record (without its line feed); nothing for a result that cannot be kept (a
// detail that is not a JSON object).
std::optional<std::string> cache_line(const std::string &key, const CacheKind &kind,
                                      const ScanItem &item, const ScanResult &result);

// The canonical form of `path`: the real path of its folder, then its name; `path` itself when
// the folder cannot be resolved.
std::string canonical_path(const std::string &path);

class ScanCache {
public:
    // Opens the cache, making it when it is missing (a database when its name ends in
    // ".sqlite" or ".db"). A JSON-lines cache is read whole: lines that are torn, too long or
    // do not hold a valid record are left out, with a warning on stderr. Null, with a message
    // on stderr, when the file cannot be opened or read, is not a regular file, or is no cache
    // of this tool.
    static std::unique_ptr<ScanCache> open(const std::string &path);
    ScanCache(const ScanCache &) = delete;
    ScanCache &operator=(const ScanCache &) = delete;

    // The result kept for this file and command, when its size and modification time are
    // unchanged; valid until the next call.
    const ScanResult *find(const ScanItem &item, const CacheKind &kind) const;

    // Adds the record of a file that was analysed (failures are not kept: they may pass). A
    // JSON-lines record is written in one piece under an exclusive lock, a database's committed
    // on its own, so that runs sharing a cache never mix their records.
    void append(const ScanItem &item, const CacheKind &kind, const ScanResult &result);

    int fd() const { return store_->fd(); }

private:
    explicit ScanCache(std::unique_ptr<CacheStore> store) : store_(std::move(store)) {}
    std::string key_of(const std::string &path) const;

    std::unique_ptr<CacheStore> store_;
    bool write_failed_ = false;
    // The last folder resolved, for the files of one folder that come one after another.
    mutable bool folder_resolved_ = false;
    mutable std::string last_folder_, last_real_folder_;
};

}  // namespace amplora::cli

#endif
