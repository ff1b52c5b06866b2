#include "scan_cache.h"

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <cstdlib>

#include "cache_record_check.h"
#include "gain_result_json.h"
#include "jsonl_cache_store.h"
#include "report_writer.h"
#include "sqlite_cache_store.h"

namespace amplora::cli {

std::optional<CacheRecord> parse_cache_line(std::string_view line) {
    if (line.size() > kMaxCacheLine) return std::nullopt;
    const Json object = parse_record_text(line);
    if (object.is_discarded()) return std::nullopt;
    return checked_record(object);
}

std::optional<std::string> cache_line(const std::string &key, const CacheKind &kind,
                                      const ScanItem &item, const ScanResult &result) {
    Json record = Json::object();
    put_path(record, key);
    // The file as the result left it: a song the run tagged is a new file, and the next run
    // finds it by the new one's size and time.
    const std::optional<amplora::gain::FileStamp> stamp =
        result.gain ? result.gain->stamp : std::nullopt;
    record["size"] = stamp ? stamp->size : item.size;
    record["mtime_ns"] = stamp ? stamp->mtime_ns : item.mtime_ns;
    record["command"] = kind.command;
    if (!kind.mode.empty()) record["mode"] = kind.mode;
    if (!result.gain) record["loudness"] = result.figure;
    record["format"] = item.format;
    record["status"] = status_name(result.status);
    if (result.status == ScanStatus::kNoFigure && !result.reason.empty())
        record["reason"] = utf8_replaced(result.reason);
    if (result.gain) {
        // The measurement only: what became of the tags belongs to the run.
        amplora::gain::GainResult kept = *result.gain;
        kept.tags.clear();
        kept.tag_values.clear();
        kept.tag_reason.clear();
        record["detail"] = gain_result_json(kept);
    }
    std::string line = json_text(record);
    // Checked as it will be read back, so that the file never holds a line it refuses.
    if (!parse_cache_line(line)) return std::nullopt;
    return line;
}

std::string canonical_path(const std::string &path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    char *real = realpath(folder.c_str(), nullptr);
    if (real == nullptr) return path;
    std::string canonical = real;
    std::free(real);
    if (canonical.back() != '/') canonical += '/';
    return canonical + name;
}

std::unique_ptr<ScanCache> ScanCache::open(const std::string &path) {
    std::optional<CacheFile> file = open_cache_file(path, CacheAccess::kMake);
    if (!file) return nullptr;
    std::unique_ptr<CacheStore> store;
    if (file->format == CacheFormat::kSqlite) {
        store = SqliteCacheStore::open(path, std::move(file->fd), CacheAccess::kMake);
    } else {
        store = JsonlCacheStore::open(path, std::move(file->fd));
    }
    if (!store) return nullptr;
    return std::unique_ptr<ScanCache>(new ScanCache(std::move(store)));
}

std::string ScanCache::key_of(const std::string &path) const {
    const size_t slash = path.rfind('/');
    const size_t name_at = slash == std::string::npos ? 0 : slash + 1;
    const std::string_view folder = std::string_view(path).substr(0, name_at);
    if (!folder_resolved_ || folder != last_folder_) {
        // Every canonical path ends with the name as given.
        const std::string canonical = canonical_path(path);
        last_folder_ = folder;
        last_real_folder_ = canonical.substr(0, canonical.size() - (path.size() - name_at));
        folder_resolved_ = true;
    }
    return last_real_folder_ + path.substr(name_at);
}

const ScanResult *ScanCache::find(const ScanItem &item, const CacheKind &kind) const {
    const CacheRecord *record = store_->find(key_of(item.path), kind);
    if (record == nullptr || record->size != item.size || record->mtime_ns != item.mtime_ns)
        return nullptr;
    // A song rewritten in place of another keeps neither's inode: a record that knows the
    // file's answers only for that file.
    const std::optional<amplora::gain::FileStamp> &stamp =
        record->result.gain ? record->result.gain->stamp : std::nullopt;
    if (stamp) {
        struct stat status = {};
        if (stat(item.path.c_str(), &status) != 0 ||
            static_cast<uint64_t>(status.st_ino) != stamp->inode)
            return nullptr;
    }
    return &record->result;
}

void ScanCache::append(const ScanItem &item, const CacheKind &kind, const ScanResult &result) {
    if (result.status == ScanStatus::kError || write_failed_) return;
    // A result served from the cache is there already, unless the run rewrote its file.
    if (result.cached && !(result.gain && result.gain->tags == "written")) return;
    const std::string key = key_of(item.path);
    const std::optional<std::string> line = cache_line(key, kind, item, result);
    if (line && !store_->append(key, kind, *line)) write_failed_ = true;
}

}  // namespace amplora::cli
