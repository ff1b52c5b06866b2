/*
 * Frames tasks, results and notices as bytes on a socket and reads them back. A sender builds the
 * whole message in a string and hands it to send_all; a receiver pulls the same fields in the same
 * order through receive_all. Numbers travel in the host's own byte order and texts follow a 32-bit
 * length, so both ends must agree on layout. No marker separates messages, so after a failed
 * receive the position in the stream is unknown.
 */
#include "worker_protocol.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace amplora_cli {
namespace {

// A path or a reason longer than this is not something either side sends.
constexpr uint32_t kMaxText = 1 << 20;

bool send_all(int fd, const void *data, size_t size) {
    const char *bytes = static_cast<const char *>(data);
    while (size > 0) {
        // MSG_NOSIGNAL: a side that is gone is an answer, not a reason to die.
        const ssize_t n = send(fd, bytes, size, MSG_NOSIGNAL);
        // A signal that arrives before any byte is moved is no failure; the same range is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool receive_all(int fd, void *data, size_t size) {
    char *bytes = static_cast<char *>(data);
    while (size > 0) {
        const ssize_t n = read(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the other side closed, which counts as failure even when part of the value
        // has arrived.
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

bool append_text(std::string &message, const std::string &text) {
    const uint32_t size = static_cast<uint32_t>(text.size());
    // Tests the full size, not the narrowed one, so a length that was cut to 32 bits never gets
    // into the message.
    if (text.size() > kMaxText) return false;
    append(message, &size, sizeof size);
    message += text;
    return true;
}

bool receive_text(int fd, std::string *text) {
    uint32_t size = 0;
    // The limit is checked before the resize, so a bad length cannot ask for more than 1 MiB.
    if (!receive_all(fd, &size, sizeof size) || size > kMaxText) return false;
    text->resize(size);
    return receive_all(fd, text->data(), size);
}

// With empty reason and detail this adds 13 bytes: 4 for figure, 1 for status and two 4-byte
// lengths.
bool append_result(std::string &message, const ScanResult &result) {
    const int32_t figure = result.figure;
    const uint8_t status = static_cast<uint8_t>(result.status);
    append(message, &figure, sizeof figure);
    append(message, &status, sizeof status);
    return append_text(message, result.reason) && append_text(message, result.detail);
}

bool receive_result(int fd, ScanResult *result) {
    int32_t figure = 0;
    uint8_t status = 0;
    // The range is checked before the cast to ScanStatus; a status numbered above error would be
    // refused here.
    if (!receive_all(fd, &figure, sizeof figure) || !receive_all(fd, &status, sizeof status) ||
        status > static_cast<uint8_t>(ScanStatus::error)) {
        return false;
    }
    result->figure = figure;
    result->status = static_cast<ScanStatus>(status);
    return receive_text(fd, &result->reason) && receive_text(fd, &result->detail);
}

// No task holds more files than this; a count above it is not a message.
constexpr uint32_t kMaxResults = 1 << 16;

// The first byte of each message from a worker.
enum : uint8_t { kResultsMessage = 0, kNoticeMessage = 1 };

bool receive_results(int fd, std::vector<ScanResult> *results) {
    uint32_t count = 0;
    if (!receive_all(fd, &count, sizeof count) || count > kMaxResults) return false;
    results->assign(count, ScanResult{});
    for (ScanResult &result : *results) {
        if (!receive_result(fd, &result)) return false;
    }
    return true;
}

}  // namespace

// Tasks carry no kind byte, unlike messages from a worker, so receive_task starts straight at the
// length.
bool send_task(int fd, const std::string &task) {
    std::string message;
    return append_text(message, task) && send_all(fd, message.data(), message.size());
}

bool receive_task(int fd, std::string *task) { return receive_text(fd, task); }

bool send_results(int fd, const std::vector<ScanResult> &results) {
    const uint32_t count = static_cast<uint32_t>(results.size());
    if (count > kMaxResults) return false;
    std::string message(1, static_cast<char>(kResultsMessage));
    append(message, &count, sizeof count);
    for (const ScanResult &result : results) {
        // Nothing has been sent yet, so one oversized text drops the whole message and leaves the
        // stream intact.
        if (!append_result(message, result)) return false;
    }
    return send_all(fd, message.data(), message.size());
}

// The path "a/b" goes out as 8 bytes: kind 1, the length 3 in four bytes, then the text.
bool send_notice(int fd, const std::string &path) {
    std::string message(1, static_cast<char>(kNoticeMessage));
    return append_text(message, path) && send_all(fd, message.data(), message.size());
}

bool receive_from_worker(int fd, WorkerMessage *message) {
    uint8_t kind = 0;
    if (!receive_all(fd, &kind, sizeof kind)) return false;
    switch (kind) {
    case kResultsMessage:
        message->kind = WorkerMessage::Kind::results;
        // Clears the field this kind does not use, so a reused message keeps nothing from the
        // previous one.
        message->path.clear();
        return receive_results(fd, &message->results);
    case kNoticeMessage:
        message->kind = WorkerMessage::Kind::notice;
        message->results.clear();
        return receive_text(fd, &message->path);
    default: return false;
    }
}

}  // namespace amplora_cli
