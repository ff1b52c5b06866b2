#include "sqlite_cache_store.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <iterator>
#include <thread>

#include "report_writer.h"
#include "scan_cache.h"

namespace amplora::cli {
namespace {

// "ampl": marks a database as a cache of this tool, in its header.
constexpr int64_t kApplicationId = 0x616d706c;
// The version of the rows, as kCacheHeader's is of the lines.
constexpr int64_t kRecordsVersion = 1;
// Both, as a new cache is marked (a database marked otherwise is refused when it is opened).
constexpr const char *kMarkAsCache = "PRAGMA application_id = 1634562156; PRAGMA user_version = 1";

// The whole schema of a cache: this table and the index its UNIQUE makes. The path is a BLOB,
// its exact bytes, which need not be UTF-8.
constexpr const char *kCreateRecords =
    "CREATE TABLE records(id INTEGER PRIMARY KEY, command TEXT NOT NULL, mode TEXT NOT NULL, "
    "path BLOB NOT NULL, record TEXT NOT NULL, UNIQUE(command, mode, path))";
constexpr const char *kRecordsIndex = "sqlite_autoindex_records_1";

constexpr const char *kFind = "SELECT record FROM records WHERE command = ?1 AND mode = ?2 AND "
                              "path = ?3";
constexpr const char *kAppend =
    "INSERT OR REPLACE INTO records(command, mode, path, record) VALUES(?1, ?2, ?3, ?4)";
constexpr const char *kIds = "SELECT id FROM records ORDER BY id";
constexpr const char *kRow = "SELECT command, mode, path, record FROM records WHERE id = ?1";

// Another run commits a record in well under a millisecond; this is for one that imports many
// at once.
constexpr int kBusyTimeoutMs = 60000;
constexpr int kRetryMs = 2;
// More than any row of ours holds (a line and its path): a longer value is refused before it
// is read in, so that no row can make a lookup hold more than this.
constexpr int kMaxValueBytes = static_cast<int>(2 * kMaxCacheLine);

// The name SQLite opens. It reads names as URIs ("file:..."), so a relative one starts with
// "./" to stay the file that open_cache_file opened.
std::string database_name(const std::string &path) {
    return path.starts_with('/') ? path : "./" + path;
}

// The record `line` holds, when it is one and names the file `key`, `command` and `mode`.
std::optional<CacheRecord> checked_line(std::string_view line, std::string_view key,
                                        std::string_view command, std::string_view mode) {
    std::optional<CacheRecord> record = parse_cache_line(line);
    if (!record || record->key != key || record->kind.command != command ||
        record->kind.mode != mode) {
        return std::nullopt;
    }
    return record;
}

}  // namespace

std::unique_ptr<SqliteCacheStore> SqliteCacheStore::open(const std::string &path, UniqueFd file,
                                                         CacheAccess access) {
    sqlite3 *opened = nullptr;
    const int flags =
        (access == CacheAccess::kRead ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
        SQLITE_OPEN_NOFOLLOW;
    const int status = sqlite3_open_v2(database_name(path).c_str(), &opened, flags, nullptr);
    // A connection that failed to open is closed too.
    SqliteDb db(opened);
    if (status != SQLITE_OK) {
        print_cache_error(path, db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(status));
        return nullptr;
    }
    sqlite3_extended_result_codes(db.get(), 1);
    sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
    sqlite3_limit(db.get(), SQLITE_LIMIT_LENGTH, kMaxValueBytes);
    std::unique_ptr<SqliteCacheStore> store(
        new SqliteCacheStore(path, std::move(file), std::move(db)));
    if (!store->start_or_check(access) || !store->prepare_statements()) return nullptr;
    return store;
}

SqliteCacheStore::~SqliteCacheStore() {
    if (damaged_ == 0) return;
    print_cache_error(path_, "ignored " + std::to_string(damaged_) + " damaged record" +
                                 (damaged_ == 1 ? "" : "s") + " (the first is " + first_damaged_ +
                                 ")");
}

std::string SqliteCacheStore::reason() const { return sqlite3_errmsg(db_.get()); }

bool SqliteCacheStore::exec(const char *sql) {
    return sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool SqliteCacheStore::integer_of(const char *sql, int64_t *value) {
    const SqliteStatement statement = prepare(db_.get(), sql);
    if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW) return false;
    *value = sqlite3_column_int64(statement.get(), 0);
    return true;
}

bool SqliteCacheStore::refuse(const std::string &why) {
    print_cache_error(path_, why + "; it is left as it is: name a new file, or remove it");
    return false;
}

bool SqliteCacheStore::start_or_check(CacheAccess access) {
    const bool writes = access != CacheAccess::kRead;
    // Under the write lock, so that of two runs that open a new file at once, one makes the
    // table and the other finds it made. Nothing is written before the checks pass.
    if (!exec(writes ? "BEGIN IMMEDIATE" : "BEGIN"))
        return refuse("cannot be read as an SQLite database (" + reason() + ")");
    // A new cache is an empty file: any database, even one of no table, is someone's. (A
    // database with its pages in its WAL file alone has tables.)
    struct stat st;
    int64_t tables = 0;
    if (fstat(file_.get(), &st) != 0 ||
        !integer_of("SELECT count(*) FROM sqlite_schema", &tables)) {
        return refuse("cannot be read as an SQLite database (" + reason() + ")");
    }
    if (st.st_size == 0 && tables == 0) {
        if (!writes) return refuse("an empty file, no cache yet");
        if (!exec(kCreateRecords) || !exec(kMarkAsCache) || !exec("COMMIT")) {
            print_cache_error(path_, "cannot be made (" + reason() + ")");
            return false;
        }
        return share();
    }
    int64_t application = 0, version = 0;
    if (!integer_of("PRAGMA application_id", &application) ||
        !integer_of("PRAGMA user_version", &version)) {
        return refuse("cannot be read as an SQLite database (" + reason() + ")");
    }
    if (application != kApplicationId)
        return refuse("an SQLite database of another program, not a cache of this tool");
    if (version != kRecordsVersion) {
        return refuse("a cache of another version of this tool (its records are of version " +
                      std::to_string(version) + ", not " + std::to_string(kRecordsVersion) + ")");
    }
    if (!check_schema()) return false;
    if (!exec("COMMIT")) return refuse("cannot be read (" + reason() + ")");
    return !writes || share();
}

bool SqliteCacheStore::check_schema() {
    const SqliteStatement schema =
        prepare(db_.get(), "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY name");
    struct Entry {
        const char *type, *name, *sql;
    };
    // Ordered by name, as selected; the index has no SQL of its own.
    const Entry expected[] = {{"table", "records", kCreateRecords}, {"index", kRecordsIndex, ""}};
    size_t seen = 0;
    int step = SQLITE_ERROR;
    while (schema && (step = sqlite3_step(schema.get())) == SQLITE_ROW) {
        sqlite3_stmt *row = schema.get();
        if (seen == std::size(expected) || column_bytes(row, 0) != expected[seen].type ||
            column_bytes(row, 1) != expected[seen].name || column_bytes(row, 2) != "records" ||
            column_bytes(row, 3) != expected[seen].sql) {
            return refuse("damaged: it is marked as a cache of this tool, but its tables are "
                          "not a cache's");
        }
        ++seen;
    }
    if (step != SQLITE_DONE) return refuse("cannot be read (" + reason() + ")");
    if (seen != std::size(expected))
        return refuse("damaged: it is marked as a cache of this tool, but has no records table");
    return true;
}

bool SqliteCacheStore::share() {
    // WAL: a run reads while another commits. NORMAL: a commit is not flushed to the disk
    // itself, so a killed run loses nothing it committed (the system holds it), and only a
    // loss of power may lose the last records, never the database.
    const SqliteStatement mode = prepare(db_.get(), "PRAGMA journal_mode = WAL");
    // The switch from the new file's first journal waits for another run that checks the new
    // cache at the same time; SQLite gives up at once there, where waiting could deadlock, so
    // the wait is ours.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    while (mode) {
        const StatementReset reset(mode.get());
        const int step = sqlite3_step(mode.get());
        if (step == SQLITE_ROW && column_bytes(mode.get(), 0) == "wal") return synchronous();
        if ((step & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
    }
    print_cache_error(path_, "cannot be shared between runs (no WAL journal: " + reason() + ")");
    return false;
}

bool SqliteCacheStore::synchronous() {
    if (exec("PRAGMA synchronous = NORMAL")) return true;
    print_cache_error(path_, reason());
    return false;
}

bool SqliteCacheStore::prepare_statements() {
    find_ = prepare(db_.get(), kFind);
    append_ = prepare(db_.get(), kAppend);
    ids_ = prepare(db_.get(), kIds);
    row_ = prepare(db_.get(), kRow);
    if (find_ && append_ && ids_ && row_) return true;
    print_cache_error(path_, reason());
    return false;
}

void SqliteCacheStore::stop(const std::string &what) {
    stopped_ = true;
    print_cache_error(path_,
                      what + " (" + reason() + "); it is read and written no more in this run");
}

void SqliteCacheStore::count_damaged(const std::string &which) {
    if (damaged_++ == 0) first_damaged_ = which;
}

const CacheRecord *SqliteCacheStore::find(const std::string &key, const CacheKind &kind) {
    if (stopped_) return nullptr;
    sqlite3_stmt *statement = find_.get();
    const StatementReset reset(statement);
    // A path too long to bind has no row either.
    if (!bind_text(statement, 1, kind.command) || !bind_text(statement, 2, kind.mode) ||
        !bind_blob(statement, 3, key)) {
        return nullptr;
    }
    const int step = sqlite3_step(statement);
    if (step == SQLITE_DONE) return nullptr;
    if (step == SQLITE_ROW) {
        std::optional<CacheRecord> record =
            checked_line(column_bytes(statement, 0), key, kind.command, kind.mode);
        if (record) {
            found_ = std::move(*record);
            return &found_;
        }
    }
    if (step == SQLITE_ROW || step == SQLITE_TOOBIG) {
        count_damaged("that of " + terminal_text(key));
    } else {
        stop("cannot be read");
    }
    return nullptr;
}

bool SqliteCacheStore::append(const std::string &key, const CacheKind &kind,
                              const std::string &line) {
    if (stopped_) return false;
    sqlite3_stmt *statement = append_.get();
    const StatementReset reset(statement);
    if (bind_text(statement, 1, kind.command) && bind_text(statement, 2, kind.mode) &&
        bind_blob(statement, 3, key) && bind_text(statement, 4, line) &&
        sqlite3_step(statement) == SQLITE_DONE) {
        return true;
    }
    stop("cannot be written");
    return false;
}

bool SqliteCacheStore::for_each_line(const std::function<bool(std::string_view line)> &take) {
    if (stopped_) return false;
    sqlite3_stmt *ids = ids_.get();
    sqlite3_stmt *row = row_.get();
    const StatementReset ids_reset(ids);
    for (;;) {
        const int step = sqlite3_step(ids);
        if (step == SQLITE_DONE) return true;
        if (step != SQLITE_ROW) break;
        // Row by row: a row too long to read ends only its own statement.
        const sqlite3_int64 id = sqlite3_column_int64(ids, 0);
        const StatementReset row_reset(row);
        sqlite3_bind_int64(row, 1, id);
        const int got = sqlite3_step(row);
        if (got == SQLITE_ROW && checked_line(column_bytes(row, 3), column_bytes(row, 2),
                                              column_bytes(row, 0), column_bytes(row, 1))) {
            if (!take(column_bytes(row, 3))) return false;
        } else if (got == SQLITE_ROW || got == SQLITE_TOOBIG) {
            count_damaged("row " + std::to_string(id));
        } else if (got != SQLITE_DONE) {
            break;
        }
    }
    stop("cannot be read");
    return false;
}

bool SqliteCacheStore::begin() {
    if (!stopped_ && exec("BEGIN IMMEDIATE")) return true;
    if (!stopped_) stop("cannot be written");
    return false;
}

bool SqliteCacheStore::commit() {
    if (!stopped_ && exec("COMMIT")) return true;
    if (!stopped_) stop("cannot be written");
    return false;
}

}  // namespace amplora::cli
