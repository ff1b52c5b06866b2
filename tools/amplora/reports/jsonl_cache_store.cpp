/*
 * Keeps scan results across runs in a text file and answers lookups from memory. open() writes or
 * checks the header under an exclusive lock, then reads the later lines into entries_, and returns
 * a store only when both steps worked. find() looks in that map alone and append() writes to the
 * file alone, so a record appended in this run is not found until the file is opened again. Both
 * sides rely on one line feed ending each record.
 */
#include "jsonl_cache_store.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "scan_cache.h"

namespace amplora::cli {
namespace {

// Holds an flock for one scope.
class FileLock {
public:
    // The call waits for the lock unless the operation says otherwise. A failure leaves locked_
    // false, and the destructor then unlocks nothing.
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
    // One write may take only part of the bytes: after 40 of 100, the next call offers the last
    // 60. A call interrupted before it wrote anything is tried again.
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string header_line() { return std::string(kCacheHeader) + "\n"; }

}  // namespace

bool has_cache_header(int fd, const std::string &path) {
    const std::string header = header_line();
    std::string first(header.size(), '\0');
    // pread leaves the file offset alone, and a file shorter than the header gives a short count,
    // which fails the test below.
    const ssize_t n = pread(fd, first.data(), first.size(), 0);
    if (n == static_cast<ssize_t>(first.size()) && first == header) return true;
    // A cache of an earlier version has no such line either: its records are read no more.
    print_cache_error(path, "not a cache of this tool (its first line is not " +
                                std::string(kCacheHeader) +
                                "); it is left as it is: name a new file, or remove it");
    return false;
}

std::optional<size_t>
read_cache_lines(int fd, const std::string &path,
                 const std::function<void(std::string_view line, CacheRecord &&record)> &keep) {
    FileLock lock(fd, LOCK_SH);
    size_t damaged = 0, first_damaged = 0, too_long = 0;
    const auto count_damaged = [&](size_t number) {
        ++damaged;
        if (first_damaged == 0) first_damaged = number;
    };
    std::string line;
    bool line_too_long = false;
    size_t number = 1;  // the header
    // Starts just past the header and its line feed. That first line is not checked here, so
    // has_cache_header must have accepted the file before.
    off_t offset = static_cast<off_t>(kCacheHeader.size() + 1);
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = pread(fd, buffer, sizeof buffer, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            print_cache_error(path, std::strerror(errno));
            return std::nullopt;
        }
        if (n == 0) break;
        offset += n;
        std::string_view chunk(buffer, static_cast<size_t>(n));
        while (!chunk.empty()) {
            const size_t end = chunk.find('\n');
            const std::string_view piece = chunk.substr(0, end);
            // A line may span several buffers, so its pieces gather until a line feed comes. Once
            // the limit is passed the rest is dropped up to that line feed, which bounds the
            // memory however long the line is.
            if (!line_too_long && line.size() + piece.size() <= kMaxCacheLine) {
                line.append(piece);
            } else {
                line_too_long = true;
                line.clear();
            }
            if (end == std::string_view::npos) break;
            chunk.remove_prefix(end + 1);
            ++number;
            if (line_too_long) {
                ++too_long;
            } else if (std::optional<CacheRecord> record = parse_cache_line(line)) {
                keep(line, std::move(*record));
            } else {
                count_damaged(number);
            }
            line.clear();
            line_too_long = false;
        }
    }
    // A last line without its line feed was cut short while it was written.
    if (line_too_long || !line.empty()) count_damaged(number + 1);
    if (too_long > 0) {
        print_cache_error(path, "skipped " + std::to_string(too_long) + " line" +
                                    (too_long == 1 ? "" : "s") + " longer than " +
                                    std::to_string(kMaxCacheLine) + " bytes");
    }
    if (damaged > 0) {
        print_cache_error(path, "ignored " + std::to_string(damaged) + " damaged line" +
                                    (damaged == 1 ? "" : "s") + " (the first is line " +
                                    std::to_string(first_damaged) + ")");
    }
    return too_long + damaged;
}

std::unique_ptr<JsonlCacheStore> JsonlCacheStore::open(const std::string &path, UniqueFd fd) {
    std::unique_ptr<JsonlCacheStore> store(new JsonlCacheStore(path, std::move(fd)));
    // The header comes first: a file that is not a cache must be refused before its lines are read
    // as records.
    if (!store->start_or_check_header()) return nullptr;
    const bool read =
        read_cache_lines(store->fd(), path, [&store](std::string_view, CacheRecord &&record) {
            // Built before the next line moves the record, and its key with it, into the map.
            std::string key = entry_key(record.key, record.kind);
            store->entries_[std::move(key)] = std::move(record);
        }).has_value();
    if (!read) return nullptr;
    return store;
}

bool JsonlCacheStore::start_or_check_header() {
    // One lock covers the size test and the write, so two runs opening the same empty file cannot
    // both write a header: the second sees a size above zero and checks it instead.
    FileLock lock(fd(), LOCK_EX);
    struct stat st;
    if (!lock.locked() || fstat(fd(), &st) != 0) {
        print_cache_error(path_, "cannot lock the file");
        return false;
    }
    if (st.st_size == 0) {
        if (write_all(fd(), header_line())) return true;
        print_cache_error(path_, std::strerror(errno));
        return false;
    }
    return has_cache_header(fd(), path_);
}

// Without separators, command "ab" with mode "c" and command "a" with mode "bc" would share an
// entry.
std::string JsonlCacheStore::entry_key(const std::string &key, const CacheKind &kind) {
    // NUL never appears in a path or a command's name.
    return kind.command + '\0' + kind.mode + '\0' + key;
}

// The pointer leads into entries_, which changes only in open(), so it stays valid as long as the
// store does.
const CacheRecord *JsonlCacheStore::find(const std::string &key, const CacheKind &kind) {
    const auto found = entries_.find(entry_key(key, kind));
    return found == entries_.end() ? nullptr : &found->second;
}

// The key and kind go unused because reading takes both from the record itself. The record must
// hold no line feed of its own, or it would be read back as two lines.
bool JsonlCacheStore::append(const std::string &, const CacheKind &, const std::string &record) {
    std::string line = record + "\n";
    FileLock lock(fd(), LOCK_EX);
    struct stat st;
    // Starts as a line feed, so that an empty file or a failed read adds no extra one.
    char last = '\n';
    // A run killed in the middle of a line left it without its line feed: end it, so that
    // this record starts on a line of its own and only the torn one is lost.
    if (fstat(fd(), &st) == 0 && st.st_size > 0 && pread(fd(), &last, 1, st.st_size - 1) == 1 &&
        last != '\n') {
        line.insert(line.begin(), '\n');
    }
    if (lock.locked() && write_all(fd(), line)) return true;
    print_cache_error(path_,
                      std::string(lock.locked() ? std::strerror(errno) : "cannot lock the file") +
                          "; results of this run are not kept");
    return false;
}

}  // namespace amplora::cli
