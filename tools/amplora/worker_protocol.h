// The messages between the scan and its worker processes over a socket pair: the scan sends a
// path, the worker answers with the result of that path.
#ifndef AMPLORA_TOOLS_WORKER_PROTOCOL_H
#define AMPLORA_TOOLS_WORKER_PROTOCOL_H

#include <functional>
#include <string>
#include <vector>

#include "scan_result.h"

namespace amplora_cli {

// What a worker does with one task: the task's text (a path, or what a command packs into it)
// in, one result per file of the task out.
using WorkerAnalysis = std::function<std::vector<ScanResult>(const std::string &task)>;

// Each returns false when the other side is gone (or sent something that is not a message).
bool send_task(int fd, const std::string &task);
bool receive_task(int fd, std::string *task);
bool send_results(int fd, const std::vector<ScanResult> &results);
bool receive_results(int fd, std::vector<ScanResult> *results);

// The loop of a worker process: analyses each task it receives until the scan hangs up.
[[noreturn]] void run_worker(int fd, const WorkerAnalysis &analysis);

}  // namespace amplora_cli

#endif
