// The cache as one JSON-lines file: its first line kCacheHeader, then a record a line, appended
// as files finish under an exclusive lock, so that runs sharing the file never interleave their
// lines. The whole file is read when it is opened, its later lines in place of earlier ones of
// the same file and command.
#ifndef AMPLORA_TOOLS_JSONL_CACHE_STORE_H
#define AMPLORA_TOOLS_JSONL_CACHE_STORE_H

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "cache_store.h"

namespace amplora::cli {

// True when the file open at `fd` starts with kCacheHeader's line; otherwise false, and why
// on stderr. Nothing is written.
bool has_cache_header(int fd, const std::string &path);

// Reads the lines after the first of the cache open at `fd`, giving each that holds a record
// (parse_cache_line) to `keep`, in their order. A line that is torn, too long or holds no
// valid record is left out: how many, in one warning on stderr. The number left out; nothing,
// with the reason on stderr, when the file cannot be read.
std::optional<size_t>
read_cache_lines(int fd, const std::string &path,
                 const std::function<void(std::string_view line, CacheRecord &&record)> &keep);

class JsonlCacheStore final : public CacheStore {
public:
    // Reads the cache `path` open at `fd`, writing its first line first when it is empty.
    // Null, with the reason on stderr, when it does not start with kCacheHeader (it is not
    // written then) or cannot be read.
    static std::unique_ptr<JsonlCacheStore> open(const std::string &path, UniqueFd fd);

    const CacheRecord *find(const std::string &key, const CacheKind &kind) override;
    bool append(const std::string &key, const CacheKind &kind, const std::string &line) override;
    int fd() const override { return fd_.get(); }

private:
    JsonlCacheStore(std::string path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
    bool start_or_check_header();
    static std::string entry_key(const std::string &key, const CacheKind &kind);

    std::string path_;
    UniqueFd fd_;
    std::unordered_map<std::string, CacheRecord> entries_;
};

}  // namespace amplora::cli

#endif
