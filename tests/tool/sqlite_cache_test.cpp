// The SQLite cache as outside input and as shared, killable storage: databases that are not
// caches of this tool are refused and left byte for byte as they were, hostile rows answer for
// nothing and crash nothing, two processes append to one cache at once, and a process killed
// while it appends leaves a cache that opens with every record it committed. Built for the
// sanitized pass too.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "scan_cache.h"
#include "sqlite_handle.h"

namespace amplora::cli {
namespace {

const ScanResult kFigure{140, ScanStatus::kOk, "", false, {}};

class SqliteCache : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/amplora_sqlite_cache_test_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
        cache_ = dir_ + "/cache.db";
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    static std::string bytes_of(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    // The song `n` of a folder that exists, so that its canonical path is its own.
    ScanItem song(int n) const {
        return ScanItem{dir_ + "/" + std::to_string(n) + ".flac", "flac", 48, n, ""};
    }
    // Runs `sql` on the database `path` as another program would.
    static void run_sql(const std::string &path, const std::string &sql) {
        sqlite3 *opened = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &opened), SQLITE_OK);
        const SqliteDb db(opened);
        ASSERT_EQ(sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db.get()) << "\n"
            << sql;
    }
    // A child process that runs `body` and exits with 0 when it returns true.
    template <typename Body> static pid_t start(Body body) {
        const pid_t pid = fork();
        if (pid == 0) _exit(body() ? 0 : 1);
        return pid;
    }
    static bool exited_well(pid_t pid) {
        int status = 0;
        return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    std::string dir_, cache_;
};

TEST_F(SqliteCache, RefusesDatabasesOfOthersAndLeavesThemAsTheyAre) {
    const std::string ours =
        "CREATE TABLE records(id INTEGER PRIMARY KEY, command TEXT NOT NULL, mode TEXT NOT NULL, "
        "path BLOB NOT NULL, record TEXT NOT NULL, UNIQUE(command, mode, path));";
    const std::string marked = "PRAGMA application_id = 1634562156;";
    struct Case {
        const char *what;
        std::string sql;
    };
    const Case cases[] = {
        {"another program's tables", "CREATE TABLE songs(name TEXT);"},
        {"no table at all", "PRAGMA user_version = 7;"},
        {"the cache's table, not marked", ours + "PRAGMA user_version = 1;"},
        {"marked, another version", ours + marked + "PRAGMA user_version = 2;"},
        {"marked, other tables", marked + "PRAGMA user_version = 1; CREATE TABLE records(x);"},
        {"marked, a trigger besides",
         ours + marked +
             "PRAGMA user_version = 1; CREATE TRIGGER t AFTER INSERT ON records BEGIN "
             "DELETE FROM records; END;"},
    };
    for (const Case &c : cases) {
        const std::string path = dir_ + "/other.db";
        std::remove(path.c_str());
        run_sql(path, c.sql);
        const std::string before = bytes_of(path);
        EXPECT_FALSE(ScanCache::open(path)) << c.what;
        EXPECT_EQ(bytes_of(path), before) << c.what;
    }
    // Not readable as a database at all: its header, then no database.
    for (const std::string &bytes : {std::string("SQLite format 3\0", 16) + std::string(4080, 'x'),
                                     std::string("SQLite format 3\0", 16)}) {
        const std::string path = dir_ + "/damaged.db";
        std::ofstream(path, std::ios::binary) << bytes;
        EXPECT_FALSE(ScanCache::open(path));
        EXPECT_EQ(bytes_of(path), bytes);
    }
    // A database the tool made opens again.
    ASSERT_TRUE(ScanCache::open(cache_));
    EXPECT_TRUE(ScanCache::open(cache_));
}

TEST_F(SqliteCache, HostileRowsAnswerForNothing) {
    {
        const auto cache = ScanCache::open(cache_);
        ASSERT_TRUE(cache);
        for (int n = 0; n < 8; ++n) cache->append(song(n), {}, kFigure);
    }
    // Each row keeps the columns it is found by and holds a record forged from its own.
    const auto forged = [this](int n, const std::string &from, const std::string &to) {
        std::string text = cache_line(canonical_path(song(n).path), {}, song(n), kFigure).value();
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::string rows[] = {
        forged(0, "0.flac", "7.flac"),  // another file's record
        forged(1, "\"loudness\":140", "\"loudness\":999"),
        forged(2, "\"status\":\"ok\"", "\"status\":\"error\""),
        "{\"file\":",  // torn
        forged(4, "\"loudness\":140",
               "\"detail\":" + std::string(100000, '[') + std::string(100000, ']') +
                   ",\"loudness\":140"),
        forged(5, "\"command\":\"loudness\"", "\"command\":\"gain\",\"mode\":\"fast\""),
    };
    // Written by another process, which alone holds the 50 MB record it makes for row 7.
    const pid_t writer = start([&] {
        sqlite3 *opened = nullptr;
        const int status = sqlite3_open(cache_.c_str(), &opened);
        const SqliteDb db(opened);
        const SqliteStatement update =
            prepare(db.get(), "UPDATE records SET record = ?1 WHERE id = ?2");
        if (status != SQLITE_OK || !update) return false;
        for (size_t i = 0; i < std::size(rows); ++i) {
            const StatementReset reset(update.get());
            if (!bind_text(update.get(), 1, rows[i]) ||
                sqlite3_bind_int64(update.get(), 2, static_cast<sqlite3_int64>(i + 1)) !=
                    SQLITE_OK ||
                sqlite3_step(update.get()) != SQLITE_DONE) {
                return false;
            }
        }
        return sqlite3_exec(db.get(),
                            "UPDATE records SET record = "
                            "replace(hex(zeroblob(26214400)), '0', ' ') WHERE id = 7",
                            nullptr, nullptr, nullptr) == SQLITE_OK;
    });
    ASSERT_TRUE(exited_well(writer));
    rusage before{};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &before), 0);
    const auto cache = ScanCache::open(cache_);
    ASSERT_TRUE(cache);
    for (int n = 0; n < 7; ++n) EXPECT_EQ(cache->find(song(n), {}), nullptr) << "row " << n + 1;
    const ScanResult *kept = cache->find(song(7), {});
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->figure, 140);
    rusage after{};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &after), 0);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 20 * 1024) << "KiB more at the peak";
    // A damaged row is replaced by the next record of its file.
    cache->append(song(1), {}, kFigure);
    EXPECT_NE(cache->find(song(1), {}), nullptr);
}

TEST_F(SqliteCache, ADatabaseFoundDamagedInARunIsReadAndWrittenNoMore) {
    constexpr int kSongs = 3000;
    {
        const auto cache = ScanCache::open(cache_);
        ASSERT_TRUE(cache);
        for (int n = 0; n < kSongs; ++n) cache->append(song(n), {}, kFigure);
    }
    // Pages in the middle overwritten: the schema on the first page is whole, so the cache
    // opens, and so are the last pages, where a new record would go.
    std::string bytes = bytes_of(cache_);
    ASSERT_GT(bytes.size(), 100u * 4096);
    std::fill(bytes.begin() + 40 * 4096, bytes.begin() + 60 * 4096, '\xff');
    std::ofstream(cache_, std::ios::binary | std::ios::trunc) << bytes;
    {
        const auto cache = ScanCache::open(cache_);
        ASSERT_TRUE(cache);
        int found = 0;
        for (int n = 0; n < kSongs; ++n) found += cache->find(song(n), {}) != nullptr ? 1 : 0;
        EXPECT_GT(found, 0);
        EXPECT_LT(found, kSongs);
        cache->append(song(kSongs), {}, kFigure);
        EXPECT_EQ(cache->find(song(kSongs), {}), nullptr);
    }
    EXPECT_EQ(bytes_of(cache_), bytes);
}

TEST_F(SqliteCache, TwoProcessesAppendToOneNewCacheAtOnce) {
    constexpr int kEach = 200;
    const auto appender = [this](int first) {
        return [this, first] {
            const auto cache = ScanCache::open(cache_);
            if (!cache) return false;
            for (int n = first; n < first + kEach; ++n) cache->append(song(n), {}, kFigure);
            return true;
        };
    };
    const pid_t one = start(appender(0));
    const pid_t two = start(appender(kEach));
    EXPECT_TRUE(exited_well(one));
    EXPECT_TRUE(exited_well(two));
    const auto cache = ScanCache::open(cache_);
    ASSERT_TRUE(cache);
    for (int n = 0; n < 2 * kEach; ++n) EXPECT_NE(cache->find(song(n), {}), nullptr) << n;
}

TEST_F(SqliteCache, AProcessKilledWhileAppendingLeavesEveryRecordItCommitted) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t child = start([&] {
        close(ends[0]);
        const auto cache = ScanCache::open(cache_);
        for (int n = 0; cache; ++n) {
            cache->append(song(n), {}, kFigure);
            // Committed: the parent may count on it.
            if (write(ends[1], &n, sizeof n) != sizeof n) return false;
        }
        return false;
    });
    close(ends[1]);
    int committed = -1;
    while (committed < 300 && ::read(ends[0], &committed, sizeof committed) == sizeof committed) {}
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    for (int n = 0; ::read(ends[0], &n, sizeof n) == sizeof n;) committed = n;
    close(ends[0]);
    ASSERT_GE(committed, 300);
    const auto cache = ScanCache::open(cache_);
    ASSERT_TRUE(cache);
    for (int n = 0; n <= committed; ++n) ASSERT_NE(cache->find(song(n), {}), nullptr) << n;
    cache->append(song(-1), {}, kFigure);
    EXPECT_NE(cache->find(song(-1), {}), nullptr);
}

}  // namespace
}  // namespace amplora::cli
