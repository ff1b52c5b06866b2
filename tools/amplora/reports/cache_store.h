// Where a cache keeps its records, behind ScanCache: one JSON-lines file, read whole at open, or
// an SQLite database, of which a lookup reads only its own record. Which one a file is, is told
// by its content: a database starts with kSqliteMagic. A new or empty file is a database when
// its name ends in ".sqlite" or ".db", and JSON lines otherwise.
#ifndef AMPLORA_TOOLS_CACHE_STORE_H
#define AMPLORA_TOOLS_CACHE_STORE_H

#include <optional>
#include <string>
#include <string_view>

#include "cache_record.h"
#include "support/unique_fd.h"

namespace amplora::cli {

using amplora::support::UniqueFd;

// The first 16 bytes of every SQLite database.
inline constexpr std::string_view kSqliteMagic{"SQLite format 3\0", 16};

enum class CacheFormat { kJsonl, kSqlite };

enum class CacheAccess {
    kMake,   // read and write; a missing file is made
    kWrite,  // read and write an existing file
    kRead,   // read an existing file only
};

struct CacheFile {
    UniqueFd fd;
    CacheFormat format = CacheFormat::kJsonl;
};

// True for a name that makes a new or empty file a database: it ends in ".sqlite" or ".db".
bool names_a_database(const std::string &path);

// Opens the cache `path` and tells its format. Never through a symbolic link: a link that
// points nowhere would have its target made, wherever it points, and one that points somewhere
// would have another file written than the one named. Nothing, with the reason on stderr, when
// it cannot be opened or is not a regular file (a folder, FIFO or device).
std::optional<CacheFile> open_cache_file(const std::string &path, CacheAccess access);

// Prints "amplora: cache PATH: WHAT" on stderr.
void print_cache_error(const std::string &path, const std::string &what);

// The records of one cache. A store hands back only records that checked_record takes, and
// keeps record lines as cache_line writes them.
class CacheStore {
public:
    virtual ~CacheStore() = default;
    CacheStore() = default;
    CacheStore(const CacheStore &) = delete;
    CacheStore &operator=(const CacheStore &) = delete;

    // The record kept for the canonical path `key` and `kind`, whatever its size and time; null
    // when there is none. Valid until the next call.
    virtual const CacheRecord *find(const std::string &key, const CacheKind &kind) = 0;

    // Keeps `line`, the record of `key` and `kind`, in place of any before it. False, with
    // the reason on stderr, when it could not be kept; nothing more is written then.
    virtual bool append(const std::string &key, const CacheKind &kind, const std::string &line) = 0;

    // The descriptor the store holds on its file, which a worker process must not keep.
    virtual int fd() const = 0;
};

}  // namespace amplora::cli

#endif
