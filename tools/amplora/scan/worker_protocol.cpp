/*
 * Turns tasks, results and notices into length-prefixed messages on a socket, and back. A sender
 * builds the whole message in a string before send_all sees it, so one that cannot be built puts
 * nothing on the wire. The reading templates take their bytes from a source, so the same parsing
 * serves a blocking socket and the bytes an inbox has gathered. Numbers travel in the machine's
 * own byte order, which suits two processes on one host. Bytes an inbox has read are out of reach
 * of receive_task and receive_from_worker, so one descriptor should be read in one way only.
 */
#include "worker_protocol.h"

#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "gain_result_json.h"

namespace amplora::cli {
namespace {

// Also bounds the JSON of a gain result, which travels as a text; exactly this many bytes still
// pass.
constexpr uint32_t kMaxText = kMaxMessageText;

// Needs a blocking descriptor: a full non-blocking socket gives EAGAIN, which counts as failure
// here and may leave part of a message sent. With a size of 0 it succeeds without a call.
bool send_all(int fd, const void *data, size_t size) {
    const char *bytes = static_cast<const char *>(data);
    while (size > 0) {
        // MSG_NOSIGNAL: a side that is gone is an answer, not a reason to die.
        const ssize_t n = send(fd, bytes, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The end of the stream is a failure even in the middle of a message, so a caller never gets a
// short piece as a whole one.
bool receive_all(int fd, void *data, size_t size) {
    char *bytes = static_cast<char *>(data);
    while (size > 0) {
        const ssize_t n = read(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Messages are put together whole and sent in one piece: a message sent in many small
// pieces wakes the reader for each of them.
void append(std::string &message, const void *data, size_t size) {
    message.append(static_cast<const char *>(data), size);
}

// A text is its length in four bytes, then its bytes without a terminator: "abc" takes 7 bytes.
// The limit is checked on the full size_t, not on the narrowed length.
bool append_text(std::string &message, const std::string &text) {
    const uint32_t size = static_cast<uint32_t>(text.size());
    if (text.size() > kMaxText) return false;
    append(message, &size, sizeof size);
    message += text;
    return true;
}

// Where a message is read from: the socket itself, waiting for each piece, or the bytes an inbox
// already holds, which may end before the message does.
struct SocketSource {
    int fd;
    bool take(void *data, size_t size) { return receive_all(fd, data, size); }
};

// Tells bytes that have not come yet from bytes that are wrong: ran_out is set only when a piece
// is longer than what is left. The subtraction cannot wrap, as at grows only by sizes that fitted.
struct BufferSource {
    std::string_view bytes;
    size_t at = 0;
    bool ran_out = false;
    bool take(void *data, size_t size) {
        if (bytes.size() - at < size) {
            ran_out = true;
            return false;
        }
        std::memcpy(data, bytes.data() + at, size);
        at += size;
        return true;
    }
};

// The length is checked before the resize, so a damaged one cannot ask for up to 4 GiB. On failure
// the text may already have been resized or overwritten.
template <class Source> bool receive_text(Source &source, std::string *text) {
    uint32_t size = 0;
    if (!source.take(&size, sizeof size) || size > kMaxText) return false;
    text->resize(size);
    return source.take(text->data(), size);
}

// What a result is flagged with on the wire.
enum : uint8_t { kCachedResult = 1 };

// Field order and widths must match receive_result. An empty reason and no gain make 14 bytes: 4
// for the figure, 1 each for status and flags, and two empty texts of 4.
bool append_result(std::string &message, const ScanResult &result) {
    const int32_t figure = result.figure;
    const uint8_t status = static_cast<uint8_t>(result.status);
    const uint8_t flags = result.cached ? kCachedResult : 0;
    append(message, &figure, sizeof figure);
    append(message, &status, sizeof status);
    append(message, &flags, sizeof flags);
    const std::string gain = result.gain ? json_text(gain_result_json(*result.gain)) : "";
    return append_text(message, result.reason) && append_text(message, gain);
}

// Values outside the known range are refused before the cast to ScanStatus, which relies on kError
// being the highest status. Unknown flag bits are refused too: flags of 3 leave 2 after the mask.
template <class Source> bool receive_result(Source &source, ScanResult *result) {
    int32_t figure = 0;
    uint8_t status = 0, flags = 0;
    if (!source.take(&figure, sizeof figure) || !source.take(&status, sizeof status) ||
        status > static_cast<uint8_t>(ScanStatus::kError) || !source.take(&flags, sizeof flags) ||
        (flags & ~kCachedResult) != 0) {
        return false;
    }
    result->figure = figure;
    result->status = static_cast<ScanStatus>(status);
    result->cached = (flags & kCachedResult) != 0;
    std::string gain;
    if (!receive_text(source, &result->reason) || !receive_text(source, &gain)) return false;
    result->gain.reset();
    // An empty text stands for no gain; the reset above keeps a reused result from showing an old
    // one.
    if (gain.empty()) return true;
    // A worker is our own process, but what it sends is checked as the cache's records are.
    std::optional<amplora::gain::GainResult> parsed =
        gain_result_of_json(Json::parse(gain, nullptr, false));
    if (!parsed) return false;
    result->gain = std::move(parsed);
    return true;
}

// No task holds more files than this; a count above it is not a message.
constexpr uint32_t kMaxResults = 1 << 16;

// The first byte of each message from a worker.
enum : uint8_t { kResultsMessage = 0, kNoticeMessage = 1 };

// The count is checked before room is made for that many results. Each starts from defaults, so
// nothing of an earlier message stays in the vector.
template <class Source> bool receive_results(Source &source, std::vector<ScanResult> *results) {
    uint32_t count = 0;
    if (!source.take(&count, sizeof count) || count > kMaxResults) return false;
    results->assign(count, ScanResult{});
    for (ScanResult &result : *results) {
        if (!receive_result(source, &result)) return false;
    }
    return true;
}

// Clears the field the other kind uses, so a caller may reuse one WorkerMessage. An unknown kind
// fails without running out of bytes, which an inbox reports as damaged.
template <class Source> bool receive_worker_message(Source &source, WorkerMessage *message) {
    uint8_t kind = 0;
    if (!source.take(&kind, sizeof kind)) return false;
    switch (kind) {
    case kResultsMessage:
        message->kind = WorkerMessage::Kind::kResults;
        message->path.clear();
        return receive_results(source, &message->results);
    case kNoticeMessage:
        message->kind = WorkerMessage::Kind::kNotice;
        message->results.clear();
        return receive_text(source, &message->path);
    default: return false;
    }
}

}  // namespace

bool send_task(int fd, const std::string &task) {
    std::string message;
    return append_text(message, task) && send_all(fd, message.data(), message.size());
}

// One text over the limit fails the whole batch before anything is sent. An empty batch sends
// nothing and succeeds.
bool send_tasks(int fd, const std::vector<std::string> &tasks) {
    std::string message;
    for (const std::string &task : tasks) {
        if (!append_text(message, task)) return false;
    }
    return send_all(fd, message.data(), message.size());
}

bool receive_task(int fd, std::string *task) {
    SocketSource source{fd};
    return receive_text(source, task);
}

// One result with an empty reason and no gain makes 19 bytes: the kind, a count of 4 bytes and the
// 14 of the result.
bool send_results(int fd, const std::vector<ScanResult> &results) {
    const uint32_t count = static_cast<uint32_t>(results.size());
    if (count > kMaxResults) return false;
    std::string message(1, static_cast<char>(kResultsMessage));
    append(message, &count, sizeof count);
    for (const ScanResult &result : results) {
        if (!append_result(message, result)) return false;
    }
    return send_all(fd, message.data(), message.size());
}

bool send_notice(int fd, const std::string &path) {
    std::string message(1, static_cast<char>(kNoticeMessage));
    return append_text(message, path) && send_all(fd, message.data(), message.size());
}

bool receive_from_worker(int fd, WorkerMessage *message) {
    SocketSource source{fd};
    return receive_worker_message(source, message);
}

MessageInbox::Fill MessageInbox::fill(int fd) {
    // What was taken goes once it is most of what is held, so the held bytes stay few.
    if (start_ > 0 && start_ * 2 >= bytes_.size()) {
        // Erasing moves the bytes still held, so it waits until they are no more than those
        // dropped: with 12000 of 20000 taken it moves 8000, with 6000 taken it leaves them.
        bytes_.erase(0, start_);
        start_ = 0;
    }
    const size_t held = bytes_.size();
    bytes_.resize(held + kReadBytes);
    ssize_t n = 0;
    do {
        n = read(fd, bytes_.data() + held, kReadBytes);
    } while (n < 0 && errno == EINTR);
    // Cuts the buffer back to what was really read, also after a failed read; otherwise the zeros
    // from the resize would be parsed as message bytes.
    bytes_.resize(held + static_cast<size_t>(std::max<ssize_t>(n, 0)));
    if (n > 0) return Fill::kMore;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? Fill::kNothingNow : Fill::kClosed;
}

// Parses from start_ each time and moves it only past a whole message. If 5 of the 7 bytes of
// "abc" have come, the length is read, the text runs out, and the next call begins at the length
// again. Damaged bytes stay too, so asking again gives the same answer.
template <class Parse> MessageInbox::Next MessageInbox::next(Parse parse) {
    BufferSource source{std::string_view(bytes_).substr(start_)};
    if (parse(source)) {
        start_ += source.at;
        return Next::kMessage;
    }
    return source.ran_out ? Next::kIncomplete : Next::kDamaged;
}

MessageInbox::Next MessageInbox::next_task(std::string *task) {
    return next([task](BufferSource &source) { return receive_text(source, task); });
}

MessageInbox::Next MessageInbox::next_from_worker(WorkerMessage *message) {
    return next(
        [message](BufferSource &source) { return receive_worker_message(source, message); });
}

}  // namespace amplora::cli
