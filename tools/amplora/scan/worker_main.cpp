// The worker process: one task at a time, until the scan hangs up.
#include <unistd.h>

#include "worker_protocol.h"

namespace amplora::cli {
namespace {

// This process's end of the socket to the scan, once it runs as a worker.
int scan_socket = -1;

}  // namespace

void announce_temporary_file(const std::string &path) {
    if (scan_socket < 0) return;
    // A file the scan was not told of would outlive a kill of this worker: none is made. The
    // scan that cannot be told is gone, and would not take the results either.
    if (!send_notice(scan_socket, path)) _exit(1);
}

void run_worker(int fd, const WorkerAnalysis &analysis) {
    // Whatever the analysis needs (the decoder libraries, the gain library) was started by the
    // scan before it forked this process.
    scan_socket = fd;
    // Tasks come a few at a time, several in one read.
    MessageInbox inbox;
    std::string task;
    for (;;) {
        const MessageInbox::Next next = inbox.next_task(&task);
        if (next == MessageInbox::Next::kDamaged) break;
        if (next == MessageInbox::Next::kIncomplete) {
            if (inbox.fill(fd) != MessageInbox::Fill::kMore) break;
            continue;
        }
        if (!send_results(fd, analysis(task))) break;
    }
    close(fd);
    _exit(0);
}

}  // namespace amplora::cli
