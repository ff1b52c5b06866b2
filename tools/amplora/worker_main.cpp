// The worker process: one analysis at a time, until the scan hangs up.
#include <unistd.h>

#include "loudness_analysis.h"
#include "worker_protocol.h"

namespace amplora_cli {

void run_worker(int fd) {
    // The decoder libraries were started by the scan before it forked this process.
    std::string path;
    while (receive_path(fd, &path)) {
        if (!send_result(fd, scan_one_file(path))) break;
    }
    close(fd);
    _exit(0);
}

}  // namespace amplora_cli
