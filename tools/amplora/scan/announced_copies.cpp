/*
 * Keeps the paths of one task's temporary copies so that they can be unlinked. Paths come in
 * through add, called directly or by take_unread for the messages still in a worker's socket; a
 * results message empties the list, and remove_all unlinks what is left. Notices still unread have
 * to be taken before remove_all, which knows only the paths already kept.
 */
#include "announced_copies.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "report_writer.h"
#include "worker_protocol.h"

namespace amplora::cli {
namespace {

// The tag writer names its copies ".NAME.amplora-tag-XXXXXX".
constexpr const char *kCopyMarker = ".amplora-tag-";

// Far more than the copies of a task of thousands of songs, each tried under many names.
constexpr size_t kMaxBytesPerTask = 16 << 20;

bool names_a_copy(const std::string &path) {
    if (path.empty() || path.size() >= PATH_MAX || path.find('\0') != std::string::npos) {
        return false;
    }
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.find(kCopyMarker) != std::string::npos;
}

}  // namespace

bool AnnouncedCopies::add(const std::string &path) {
    // The bound is inclusive: with 16777200 bytes held, a path of 16 bytes is kept and one of 17
    // is refused.
    if (!names_a_copy(path) || bytes_ + path.size() > kMaxBytesPerTask) return false;
    paths_.push_back(path);
    bytes_ += path.size();
    return true;
}

void AnnouncedCopies::take_unread(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return;
    WorkerMessage message;
    while (receive_from_worker(fd, &message)) {
        if (message.kind == WorkerMessage::Kind::kResults) {
            forget();
        } else if (!add(message.path)) {
            return;
        }
    }
}

void AnnouncedCopies::remove_all() {
    for (const std::string &path : paths_) {
        if (unlink(path.c_str()) != 0 && errno != ENOENT) {
            std::fprintf(stderr, "amplora: cannot remove the temporary copy %s: %s\n",
                         terminal_text(path).c_str(), std::strerror(errno));
        }
    }
    forget();
}

}  // namespace amplora::cli
