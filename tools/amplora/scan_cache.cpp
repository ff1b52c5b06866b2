/*
 * Keeps scan results in an append-only text file, one JSON record per line after a header line, so
 * that a later run can reuse them. Opening checks or writes the header and then loads the records
 * into a map keyed by command, mode and canonical path. A lookup reads only that map and accepts a
 * record only if the file's size and modification time still match. New results go only to the end
 * of the file, not into the map, so they are found after the next open. An flock on the file
 * orders runs that share it.
 */
#include "scan_cache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cache_record_check.h"
#include "report_writer.h"

namespace amplora_cli {
namespace {

// Holds an flock for one scope.
class FileLock {
public:
    // Without LOCK_NB in the operation, flock waits until the lock is free. It can still fail, for
    // instance when a signal interrupts it, so callers that depend on the lock ask locked().
    FileLock(int fd, int operation) : fd_(fd), locked_(flock(fd, operation) == 0) {}
    ~FileLock() {
        if (locked_) flock(fd_, LOCK_UN);
    }
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    bool locked() const { return locked_; }

private:
    // Borrowed, not closed here: the descriptor must stay open for as long as the lock object
    // lives.
    int fd_;
    bool locked_;
};

// Goes on after a short write, so a failure can leave the first part of the bytes in the file.
// That is how a line without its line feed can arise.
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

std::string cache_error(const std::string &path, const std::string &what) {
    return "amplora: cache " + terminal_text(path) + ": " + what + "\n";
}

}  // namespace

// Takes a line without its line feed. load and cache_line both go through here, so reading and
// writing hold to the same rules.
std::optional<CacheRecord> parse_cache_line(std::string_view line) {
    if (line.size() > kMaxCacheLine) return std::nullopt;
    const Json object = parse_record_text(line);
    if (object.is_discarded()) return std::nullopt;
    return checked_record(object);
}

// Gives nothing when the detail is not a JSON object or the finished line would be refused on
// loading; append then leaves the result out without a message.
std::optional<std::string> cache_line(const std::string &key, const CacheKind &kind,
                                      const ScanItem &item, const ScanResult &result) {
    Json record = Json::object();
    put_path(record, key);
    record["size"] = item.size;
    record["mtime_ns"] = item.mtime_ns;
    record["command"] = kind.command;
    if (!kind.mode.empty()) record["mode"] = kind.mode;
    record["loudness"] = result.figure;
    record["format"] = item.format;
    record["status"] = status_name(result.status);
    // The reason is kept for this status alone. JSON text has to be valid UTF-8, while a reason
    // may hold other bytes, so those are replaced first.
    if (result.status == ScanStatus::no_figure && !result.reason.empty())
        record["reason"] = utf8_replaced(result.reason);
    if (!result.detail.empty()) {
        Json detail = Json::parse(result.detail, nullptr, false);
        if (detail.is_discarded() || !detail.is_object()) return std::nullopt;
        record["detail"] = std::move(detail);
    }
    std::string line = json_text(record);
    // Checked as it will be read back, so that the file never holds a line it refuses.
    if (!parse_cache_line(line)) return std::nullopt;
    return line;
}

// Resolves the folder but not the last name, so a file that is itself a symbolic link keeps its
// own name. The folder of "song.wav" is ".", of "/song.wav" it is "/", and of "a/b/song.wav" it is
// "a/b". If the folder cannot be resolved, the path comes back as given.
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
    // The root already ends in a slash; adding another would give "//song.wav".
    if (canonical.back() != '/') canonical += '/';
    return canonical + name;
}

std::unique_ptr<ScanCache> ScanCache::open(const std::string &path) {
    // Non-blocking: opening a FIFO must not wait for a writer before it is refused. Never
    // through a symbolic link: a link that points nowhere would have its target made, wherever
    // it points, and one that points somewhere would have another file written than the one named.
    UniqueFd fd(::open(path.c_str(),
                       O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW,
                       0644));
    if (!fd) {
        // Saved at once, since the lstat below may change errno. ELOOP alone does not prove that
        // the file is a link, as too many links among its folders give it too.
        const int error = errno;
        struct stat link;
        const bool is_link =
            error == ELOOP && lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
        std::fputs(cache_error(path, is_link ? "a symbolic link; a cache is never used or made "
                                               "through one: name the file itself"
                                             : std::strerror(error))
                       .c_str(),
                   stderr);
        return nullptr;
    }
    struct stat st;
    // Asks the open descriptor rather than the path, so the answer is about the very file that
    // will be read and written.
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fputs(cache_error(path, "not a regular file").c_str(), stderr);
        return nullptr;
    }
    std::unique_ptr<ScanCache> cache(new ScanCache(path, std::move(fd)));
    // The order matters: load skips the length of the header without looking at it, so the header
    // must have been written or checked first.
    if (!cache->start_or_check_header() || !cache->load()) return nullptr;
    return cache;
}

bool ScanCache::start_or_check_header() {
    const std::string header = std::string(kCacheHeader) + "\n";
    // Held over both the size check and the write. Of two runs that start on one empty file, the
    // second waits, then finds the header there and does not write another.
    FileLock lock(fd(), LOCK_EX);
    struct stat st;
    if (!lock.locked() || fstat(fd(), &st) != 0) {
        std::fputs(cache_error(path_, "cannot lock the file").c_str(), stderr);
        return false;
    }
    if (st.st_size == 0) {
        if (write_all(fd(), header)) return true;
        std::fputs(cache_error(path_, std::strerror(errno)).c_str(), stderr);
        return false;
    }
    std::string first(header.size(), '\0');
    const ssize_t n = pread(fd(), first.data(), first.size(), 0);
    // The comparison includes the line feed, so a first line that merely begins with the header
    // text is refused, as is a file shorter than the header.
    if (n == static_cast<ssize_t>(first.size()) && first == header) return true;
    // A cache of an earlier version has no such line either: its records are read no more.
    std::fputs(cache_error(path_, "not a cache of this tool (its first line is not " +
                                      std::string(kCacheHeader) +
                                      "); it is left as it is: name a new file, or remove it")
                   .c_str(),
               stderr);
    return false;
}

// Reads in chunks of 64 KiB and carries an unfinished line over to the next: "ab\ncd" followed by
// "ef\n" gives the lines "ab" and "cdef". Only a read error makes it fail; lines that are too long
// or damaged are counted, reported once at the end and left out.
bool ScanCache::load() {
    FileLock lock(fd(), LOCK_SH);
    std::string line;
    bool line_too_long = false;
    size_t number = 1;  // the header
    off_t offset = static_cast<off_t>(kCacheHeader.size() + 1);
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = pread(fd(), buffer, sizeof buffer, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            std::fputs(cache_error(path_, std::strerror(errno)).c_str(), stderr);
            return false;
        }
        if (n == 0) break;
        offset += n;
        std::string_view chunk(buffer, static_cast<size_t>(n));
        while (!chunk.empty()) {
            const size_t end = chunk.find('\n');
            const std::string_view piece = chunk.substr(0, end);
            // A line that outgrows the limit is dropped, and the rest of it is skipped up to its
            // line feed, so one huge line does not fill the memory.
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
                ++too_long_;
            } else {
                keep_line(line, number);
            }
            line.clear();
            line_too_long = false;
        }
    }
    // A last line without its line feed was cut short while it was written.
    if (line_too_long || !line.empty()) count_damaged(number + 1);
    if (too_long_ > 0) {
        std::fputs(cache_error(path_, "skipped " + std::to_string(too_long_) + " line" +
                                          (too_long_ == 1 ? "" : "s") + " longer than " +
                                          std::to_string(kMaxCacheLine) + " bytes")
                       .c_str(),
                   stderr);
    }
    if (damaged_ > 0) {
        std::fputs(cache_error(path_, "ignored " + std::to_string(damaged_) + " damaged line" +
                                          (damaged_ == 1 ? "" : "s") + " (the first is line " +
                                          std::to_string(first_damaged_) + ")")
                       .c_str(),
                   stderr);
    }
    return true;
}

void ScanCache::count_damaged(size_t number) {
    ++damaged_;
    if (first_damaged_ == 0) first_damaged_ = number;
}

// A later line with the same key replaces an earlier one. As records are only ever added at the
// end, the newest result wins.
void ScanCache::keep_line(std::string_view line, size_t number) {
    std::optional<CacheRecord> record = parse_cache_line(line);
    if (!record) {
        count_damaged(number);
        return;
    }
    // Built before the record is moved from in the next statement.
    std::string key = entry_key(record->key, record->kind);
    entries_[std::move(key)] = std::move(*record);
}

// The separators keep different parts from running together: command "ab" with mode "c" and
// command "a" with mode "bc" would otherwise give the same key.
std::string ScanCache::entry_key(const std::string &key, const CacheKind &kind) {
    // NUL never appears in a path or a command's name.
    return kind.command + '\0' + kind.mode + '\0' + key;
}

// Remembers the last folder it resolved, so a run of files from one folder costs a single
// realpath. It changes those members although it is const.
std::string ScanCache::key_of(const std::string &path) const {
    const size_t slash = path.rfind('/');
    const size_t name_at = slash == std::string::npos ? 0 : slash + 1;
    const std::string_view folder = std::string_view(path).substr(0, name_at);
    // The flag is needed for a first path without a slash: its folder is the empty string, which
    // could equal a last_folder_ that was never set.
    if (!folder_resolved_ || folder != last_folder_) {
        // Every canonical path ends with the name as given.
        const std::string canonical = canonical_path(path);
        last_folder_ = folder;
        // Cuts the name off again. For "a/b/song.wav" resolved to "/m/a/b/song.wav", 15 characters
        // less the 8 of the name leave "/m/a/b/".
        last_real_folder_ = canonical.substr(0, canonical.size() - (path.size() - name_at));
        folder_resolved_ = true;
    }
    return last_real_folder_ + path.substr(name_at);
}

// The pointer leads into the cache's own map and must not be used after the cache is gone.
const ScanResult *ScanCache::find(const ScanItem &item, const CacheKind &kind) const {
    const auto found = entries_.find(entry_key(key_of(item.path), kind));
    if (found == entries_.end()) return nullptr;
    const CacheRecord &record = found->second;
    // A changed size or time makes this a miss. The outdated record stays in the file, and a new
    // one appended for the same key takes its place at the next load.
    return record.size == item.size && record.mtime_ns == item.mtime_ns ? &record.result : nullptr;
}

void ScanCache::append(const ScanItem &item, const CacheKind &kind, const ScanResult &result) {
    // Errors are not stored, so the next run tries those files again. After one failed write
    // nothing more is attempted, which also keeps the message from repeating for each file.
    if (result.status == ScanStatus::error || write_failed_) return;
    const std::optional<std::string> record = cache_line(key_of(item.path), kind, item, result);
    if (!record) return;
    std::string line = *record + "\n";
    // Taken before the last byte is read and held until the write is done, so no other run that
    // takes the lock can add a line in between.
    FileLock lock(fd(), LOCK_EX);
    struct stat st;
    // Starts as a line feed, so that an fstat or pread that fails adds no empty line.
    char last = '\n';
    // A run killed in the middle of a line left it without its line feed: end it, so that
    // this record starts on a line of its own and only the torn one is lost.
    if (fstat(fd(), &st) == 0 && st.st_size > 0 && pread(fd(), &last, 1, st.st_size - 1) == 1 &&
        last != '\n') {
        // The line feed goes out in the same buffer as the record: after a torn {"si the bytes
        // written are a line feed, the record and its own line feed.
        line.insert(line.begin(), '\n');
    }
    if (!lock.locked() || !write_all(fd(), line)) {
        write_failed_ = true;
        std::fputs(cache_error(path_, std::string(lock.locked() ? std::strerror(errno)
                                                                : "cannot lock the file") +
                                          "; results of this run are not kept")
                       .c_str(),
                   stderr);
    }
}

}  // namespace amplora_cli
