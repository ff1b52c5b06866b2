// The worker process: one task at a time, until the scan hangs up.
#include <unistd.h>

#include "worker_protocol.h"

namespace amplora_cli {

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
