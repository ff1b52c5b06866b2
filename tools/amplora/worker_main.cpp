// The worker process's loop, and the loudness figure's analysis of one file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "loudness_analysis.h"
#include "worker_protocol.h"

namespace amplora_cli {

ScanResult analyse_loudness(const std::string &path) {
    ScanResult result;
    result.figure = loudness_figure(path);
    result.status = status_of_figure(result.figure);
    if (result.status == ScanStatus::no_figure) {
        // The library does not say why it gave 0; a file it could not even open is a failure
        // of the scan, not a song without a figure. (Non-blocking: a FIFO must not hang here.)
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            result.status = ScanStatus::error;
            result.reason = std::strerror(errno);
        } else {
            close(fd);
        }
    }
    return result;
}

void run_worker(int fd, const WorkerAnalysis &analysis) {
    // Whatever the analysis needs (the decoder libraries, the gain library) was started by the
    // scan before it forked this process.
    std::string task;
    while (receive_task(fd, &task)) {
        if (!send_results(fd, analysis(task))) break;
    }
    close(fd);
    _exit(0);
}

}  // namespace amplora_cli
