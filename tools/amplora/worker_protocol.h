// The messages between the scan and its worker processes over a socket pair: the scan sends a
// path, the worker answers with the result of that path.
#ifndef AMPLORA_TOOLS_WORKER_PROTOCOL_H
#define AMPLORA_TOOLS_WORKER_PROTOCOL_H

#include <string>

#include "scan_result.h"

namespace amplora_cli {

// Each returns false when the other side is gone (or sent something that is not a message).
bool send_path(int fd, const std::string &path);
bool receive_path(int fd, std::string *path);
bool send_result(int fd, const ScanResult &result);
bool receive_result(int fd, ScanResult *result);

// The loop of a worker process: analyses each path it receives until the scan hangs up.
[[noreturn]] void run_worker(int fd);

}  // namespace amplora_cli

#endif
