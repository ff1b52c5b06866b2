#include "scan_cache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli.h"
#include "flat_json.h"

namespace amplora_cli {
namespace {

// Holds an flock for one scope.
class FileLock {
public:
    FileLock(int fd, int operation) : fd_(fd), locked_(flock(fd, operation) == 0) {}
    ~FileLock() {
        if (locked_) flock(fd_, LOCK_UN);
    }
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    bool locked() const { return locked_; }

private:
    int fd_;
    bool locked_;
};

bool write_all(int fd, const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

template <typename T> const T *member(const FlatObject &object, const char *key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : std::get_if<T>(&found->second);
}

}  // namespace

std::string cache_line(const ScanItem &item, const ScanResult &result) {
    return "{\"file\": " + json_string(item.path) + ", \"size\": " + std::to_string(item.size) +
           ", \"mtime_ns\": " + std::to_string(item.mtime_ns) +
           ", \"loudness\": " + std::to_string(result.figure) +
           ", \"format\": " + json_string(item.format) +
           ", \"status\": " + json_string(status_name(result.status)) + "}";
}

std::unique_ptr<ScanCache> ScanCache::open(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "amplora: cache %s: %s\n", path.c_str(), std::strerror(errno));
        return nullptr;
    }
    std::unique_ptr<ScanCache> cache(new ScanCache(path, fd));
    if (!cache->load()) return nullptr;
    return cache;
}

ScanCache::~ScanCache() { close(fd_); }

bool ScanCache::load() {
    std::string text;
    {
        FileLock lock(fd_, LOCK_SH);
        char buffer[1 << 16];
        off_t offset = 0;
        for (;;) {
            const ssize_t n = pread(fd_, buffer, sizeof buffer, offset);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                std::fprintf(stderr, "amplora: cache %s: %s\n", path_.c_str(),
                             std::strerror(errno));
                return false;
            }
            if (n == 0) break;
            text.append(buffer, static_cast<size_t>(n));
            offset += n;
        }
    }
    size_t damaged = 0, first_damaged = 0, number = 0, start = 0;
    while (start < text.size()) {
        ++number;
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            // A line without its line feed was cut short while it was written.
            ++damaged;
            if (first_damaged == 0) first_damaged = number;
            break;
        }
        keep_line(std::string_view(text).substr(start, end - start), number, &damaged,
                  &first_damaged);
        start = end + 1;
    }
    if (damaged > 0) {
        std::fprintf(stderr,
                     "amplora: cache %s: ignored %zu damaged line%s (the first is line %zu)\n",
                     path_.c_str(), damaged, damaged == 1 ? "" : "s", first_damaged);
    }
    return true;
}

void ScanCache::keep_line(std::string_view line, size_t number, size_t *damaged,
                          size_t *first_damaged) {
    const std::optional<FlatObject> object = parse_flat_object(line);
    const std::string *file = object ? member<std::string>(*object, "file") : nullptr;
    const int64_t *size = object ? member<int64_t>(*object, "size") : nullptr;
    const int64_t *mtime = object ? member<int64_t>(*object, "mtime_ns") : nullptr;
    const int64_t *figure = object ? member<int64_t>(*object, "loudness") : nullptr;
    const std::string *status = object ? member<std::string>(*object, "status") : nullptr;
    bool valid =
        file && size && mtime && figure && status && *size >= 0 && *figure >= 0 && *figure <= 1000;
    ScanResult result;
    if (valid) {
        result.figure = static_cast<int>(*figure);
        result.cached = true;
        // A status must agree with its figure; anything else is not a record this tool wrote.
        if (*status == status_name(ScanStatus::ok) && *figure > 0) {
            result.status = ScanStatus::ok;
        } else if (*status == status_name(ScanStatus::no_figure) && *figure == 0) {
            result.status = ScanStatus::no_figure;
        } else {
            valid = false;
        }
    }
    if (!valid) {
        ++*damaged;
        if (*first_damaged == 0) *first_damaged = number;
        return;
    }
    entries_[*file] = Entry{*size, *mtime, result};
}

const ScanResult *ScanCache::find(const ScanItem &item) const {
    const auto found = entries_.find(item.path);
    if (found == entries_.end()) return nullptr;
    const Entry &entry = found->second;
    return entry.size == item.size && entry.mtime_ns == item.mtime_ns ? &entry.result : nullptr;
}

void ScanCache::append(const ScanItem &item, const ScanResult &result) {
    if (result.status == ScanStatus::error || write_failed_) return;
    std::string line = cache_line(item, result) + "\n";
    FileLock lock(fd_, LOCK_EX);
    struct stat st;
    char last = '\n';
    // A run killed in the middle of a line left it without its line feed: end it, so that
    // this record starts on a line of its own and only the torn one is lost.
    if (fstat(fd_, &st) == 0 && st.st_size > 0 && pread(fd_, &last, 1, st.st_size - 1) == 1 &&
        last != '\n') {
        line.insert(line.begin(), '\n');
    }
    if (!lock.locked() || !write_all(fd_, line)) {
        write_failed_ = true;
        std::fprintf(stderr, "amplora: cache %s: %s; results of this run are not kept\n",
                     path_.c_str(), lock.locked() ? std::strerror(errno) : "cannot lock the file");
    }
}

}  // namespace amplora_cli
