// Owning handles of an SQLite connection and its statements, and the binding of values to a
// statement's parameters: every value from outside the program reaches SQL only as a bound
// parameter, never as SQL text.
#ifndef AMPLORA_TOOLS_SQLITE_HANDLE_H
#define AMPLORA_TOOLS_SQLITE_HANDLE_H

#include <sqlite3.h>

#include <memory>
#include <string_view>

namespace amplora::cli {

struct SqliteCloser {
    // Rolls back a transaction left open; a statement not yet finalized keeps the connection
    // until it is.
    void operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
};
struct SqliteFinalizer {
    void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};
using SqliteDb = std::unique_ptr<sqlite3, SqliteCloser>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, SqliteFinalizer>;

// Resets a statement and clears its parameters when the scope ends, so that a statement
// stepped to its first row does not hold its read transaction (and another run's writes out of
// sight) until it is used again.
class StatementReset {
public:
    explicit StatementReset(sqlite3_stmt *statement) : statement_(statement) {}
    ~StatementReset() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    StatementReset(const StatementReset &) = delete;
    StatementReset &operator=(const StatementReset &) = delete;

private:
    sqlite3_stmt *statement_;
};

// The statement of `sql`, a constant of the program; null when it cannot be prepared.
inline SqliteStatement prepare(sqlite3 *db, const char *sql) {
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    return SqliteStatement(statement);
}

// Bytes bound as TEXT or as a BLOB, copied by SQLite (SQLITE_TRANSIENT): the statement may
// outlive the caller's string.
inline bool bind_text(sqlite3_stmt *statement, int index, std::string_view text) {
    return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT,
                               SQLITE_UTF8) == SQLITE_OK;
}
inline bool bind_blob(sqlite3_stmt *statement, int index, std::string_view bytes) {
    // An empty value is a zero-length BLOB, not NULL.
    return sqlite3_bind_blob64(statement, index, bytes.empty() ? "" : bytes.data(), bytes.size(),
                               SQLITE_TRANSIENT) == SQLITE_OK;
}

// Column `index` of the current row as bytes (empty for NULL).
inline std::string_view column_bytes(sqlite3_stmt *statement, int index) {
    const void *data = sqlite3_column_blob(statement, index);
    const int size = sqlite3_column_bytes(statement, index);
    return data == nullptr
               ? std::string_view()
               : std::string_view(static_cast<const char *>(data), static_cast<size_t>(size));
}

}  // namespace amplora::cli

#endif
