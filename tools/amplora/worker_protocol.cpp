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
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool send_text(int fd, const std::string &text) {
    const uint32_t size = static_cast<uint32_t>(text.size());
    return size <= kMaxText && send_all(fd, &size, sizeof size) &&
           send_all(fd, text.data(), text.size());
}

bool receive_text(int fd, std::string *text) {
    uint32_t size = 0;
    if (!receive_all(fd, &size, sizeof size) || size > kMaxText) return false;
    text->resize(size);
    return receive_all(fd, text->data(), size);
}

}  // namespace

bool send_path(int fd, const std::string &path) { return send_text(fd, path); }

bool receive_path(int fd, std::string *path) { return receive_text(fd, path); }

bool send_result(int fd, const ScanResult &result) {
    const int32_t figure = result.figure;
    const uint8_t status = static_cast<uint8_t>(result.status);
    return send_all(fd, &figure, sizeof figure) && send_all(fd, &status, sizeof status) &&
           send_text(fd, result.reason);
}

bool receive_result(int fd, ScanResult *result) {
    int32_t figure = 0;
    uint8_t status = 0;
    if (!receive_all(fd, &figure, sizeof figure) || !receive_all(fd, &status, sizeof status) ||
        status > static_cast<uint8_t>(ScanStatus::error)) {
        return false;
    }
    result->figure = figure;
    result->status = static_cast<ScanStatus>(status);
    return receive_text(fd, &result->reason);
}

}  // namespace amplora_cli
