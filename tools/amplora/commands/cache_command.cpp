// `amplora cache export CACHE` and `amplora cache import FILE CACHE`: the records of an SQLite
// cache as a JSON-lines cache, which people and other programs read, and back. An export holds
// each row's line as it is kept, so that exporting what was imported gives the same bytes.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "jsonl_cache_store.h"
#include "report_writer.h"
#include "scan_cache.h"
#include "sqlite_cache_store.h"

namespace amplora::cli {
namespace {

int cache_usage(const std::string &message) {
    std::fprintf(stderr, "amplora: %s (see amplora cache --help)\n", message.c_str());
    return 2;
}

bool write_line(std::string_view line) {
    return std::fwrite(line.data(), 1, line.size(), stdout) == line.size() &&
           std::fputc('\n', stdout) != EOF;
}

int export_cache(const std::string &path) {
    std::optional<CacheFile> file = open_cache_file(path, CacheAccess::kRead);
    if (!file) return 2;
    if (file->format != CacheFormat::kSqlite) {
        print_cache_error(path, "not an SQLite cache (export writes one as JSON lines)");
        return 2;
    }
    const std::unique_ptr<SqliteCacheStore> store =
        SqliteCacheStore::open(path, std::move(file->fd), CacheAccess::kRead);
    if (!store) return 2;
    const bool written = write_line(kCacheHeader);
    const bool read = written && store->for_each_line(write_line);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) || !written) {
        std::fprintf(stderr, "amplora: cannot write the records: %s\n", std::strerror(errno));
        return 1;
    }
    return read && store->damaged() == 0 ? 0 : 1;
}

int import_cache(const std::string &source, const std::string &target) {
    std::optional<CacheFile> in = open_cache_file(source, CacheAccess::kRead);
    if (!in) return 2;
    if (in->format != CacheFormat::kJsonl) {
        print_cache_error(source, "an SQLite cache; import reads a JSON-lines cache");
        return 2;
    }
    if (!has_cache_header(in->fd.get(), source)) return 2;
    // A new file is made only under a name that keeps it a database.
    if (access(target.c_str(), F_OK) != 0 && errno == ENOENT && !names_a_database(target)) {
        print_cache_error(target, "import makes an SQLite cache: name it ending in .sqlite or .db");
        return 2;
    }
    std::optional<CacheFile> out = open_cache_file(target, CacheAccess::kMake);
    if (!out) return 2;
    if (out->format != CacheFormat::kSqlite) {
        print_cache_error(target, "not an SQLite cache; import writes one (a name ending in "
                                  ".sqlite or .db for a new file)");
        return 2;
    }
    const std::unique_ptr<SqliteCacheStore> store =
        SqliteCacheStore::open(target, std::move(out->fd), CacheAccess::kMake);
    if (!store) return 2;
    // All in one transaction: an import that fails keeps nothing of itself.
    if (!store->begin()) return 1;
    size_t imported = 0;
    bool kept = true;
    const std::optional<size_t> left_out =
        read_cache_lines(in->fd.get(), source, [&](std::string_view line, CacheRecord &&record) {
            kept = kept && store->append(record.key, record.kind, std::string(line));
            imported += kept ? 1 : 0;
        });
    if (!left_out || !kept || !store->commit()) {
        std::fprintf(stderr, "amplora: nothing imported into %s\n", terminal_text(target).c_str());
        return 1;
    }
    std::fprintf(stderr, "amplora: %zu record%s imported into %s\n", imported,
                 imported == 1 ? "" : "s", terminal_text(target).c_str());
    return *left_out == 0 ? 0 : 1;
}

}  // namespace

int run_cache(const Options &, std::span<char *> words) {
    const std::string verb = words.empty() ? "" : words[0];
    if (verb == "export" && words.size() == 2) return export_cache(words[1]);
    if (verb == "import" && words.size() == 3) return import_cache(words[1], words[2]);
    if (verb == "export") return cache_usage("cache export takes one cache");
    if (verb == "import") return cache_usage("cache import takes a JSON-lines file and a cache");
    return cache_usage("cache takes export CACHE, or import FILE.jsonl CACHE");
}

}  // namespace amplora::cli
