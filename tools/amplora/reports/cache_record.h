// One record of the cache, as the scan uses it, whatever store it was read from.
#ifndef AMPLORA_TOOLS_CACHE_RECORD_H
#define AMPLORA_TOOLS_CACHE_RECORD_H

#include <cstdint>
#include <string>

#include "scan_result.h"

namespace amplora::cli {

// What a record answers for: the command that made it ("loudness", "gain") and its mode
// ("full" or "fast" for gain; empty for loudness).
struct CacheKind {
    std::string command = "loudness";
    std::string mode;
    bool operator==(const CacheKind &) const = default;
};

struct CacheRecord {
    std::string key;  // the canonical path, exact bytes
    CacheKind kind;
    int64_t size = 0;
    int64_t mtime_ns = 0;
    ScanResult result;  // figure, status and detail; `cached` set
};

}  // namespace amplora::cli

#endif
