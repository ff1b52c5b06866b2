// The cache in an SQLite database: a row a record, found through an index on its command, mode
// and canonical path, so that opening costs the same for any number of records and a lookup
// reads only the pages of its own row.
//
// A row holds its record's line as the JSON-lines cache holds it (cache_line), beside the
// columns it is found by. Each row read is checked as a line is (parse_cache_line), and must
// name the file and command it was found by; any other row is left out and counted. The
// database is marked as this tool's (its application id) and names the version of its rows
// (its user version): one that is not, or whose tables are not the cache's, or that SQLite
// cannot read, is refused and never written, and one found damaged during a run is read and
// written no more in it. Each record is committed as it is kept, in WAL mode, so that runs
// share the database and a killed run loses only the record it was committing.
#ifndef AMPLORA_TOOLS_SQLITE_CACHE_STORE_H
#define AMPLORA_TOOLS_SQLITE_CACHE_STORE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "cache_store.h"
#include "sqlite_handle.h"

namespace amplora::cli {

class SqliteCacheStore final : public CacheStore {
public:
    // Opens the database `path`, which `file` holds open (open_cache_file), to read and write
    // it, or to read it only. An empty file gets the cache's table when it is written. Null,
    // with the reason on stderr, when it is no cache of this tool or cannot be read.
    static std::unique_ptr<SqliteCacheStore> open(const std::string &path, UniqueFd file,
                                                  CacheAccess access);
    // Says how many rows were left out as damaged, if any.
    ~SqliteCacheStore() override;

    const CacheRecord *find(const std::string &key, const CacheKind &kind) override;
    bool append(const std::string &key, const CacheKind &kind, const std::string &line) override;
    int fd() const override { return file_.get(); }

    // Gives each record's line to `take`, in the order the records were kept, until `take`
    // returns false. False, with the reason on stderr, when the rows could not be read.
    bool for_each_line(const std::function<bool(std::string_view line)> &take);

    // Appends from begin() to commit() are kept all together or not at all: a store closed
    // before commit() keeps none of them. Each false with the reason on stderr.
    bool begin();
    bool commit();

    // How many rows were left out as damaged so far.
    size_t damaged() const { return damaged_; }

private:
    SqliteCacheStore(std::string path, UniqueFd file, SqliteDb db)
        : path_(std::move(path)), file_(std::move(file)), db_(std::move(db)) {}
    bool start_or_check(CacheAccess access);
    bool check_schema();
    bool share();
    bool synchronous();
    bool prepare_statements();
    bool exec(const char *sql);
    // The first column of the first row of `sql`.
    bool integer_of(const char *sql, int64_t *value);
    bool refuse(const std::string &why);
    std::string reason() const;
    void stop(const std::string &what);
    void count_damaged(const std::string &key);

    std::string path_;
    // Never closed before the connection: closing any descriptor of a file drops every POSIX
    // lock this process holds on it, SQLite's too.
    UniqueFd file_;
    SqliteDb db_;
    SqliteStatement find_, append_, ids_, row_;
    CacheRecord found_;
    bool stopped_ = false;
    size_t damaged_ = 0;
    std::string first_damaged_;
};

}  // namespace amplora::cli

#endif
