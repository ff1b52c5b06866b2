// The messages between the scan and its worker processes over a socket pair: the scan sends a
// path, the worker answers with the result of that path. Before its answer a worker may send
// notices: the path of each temporary file it is about to create, so that the scan can remove
// what a worker that dies or is killed leaves.
#ifndef AMPLORA_TOOLS_WORKER_PROTOCOL_H
#define AMPLORA_TOOLS_WORKER_PROTOCOL_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "scan_result.h"

namespace amplora::cli {

// A task, path or reason longer than this is not something either side sends.
inline constexpr uint32_t kMaxMessageText = 1 << 20;

// What a worker does with one task: the task's text (a path, or what a command packs into it)
// in, one result per file of the task out.
using WorkerAnalysis = std::function<std::vector<ScanResult>(const std::string &task)>;

// Each returns false when the other side is gone (or sent something that is not a message).
bool send_task(int fd, const std::string &task);
// Several tasks in one piece: the worker takes them one after another, as if each came alone.
bool send_tasks(int fd, const std::vector<std::string> &tasks);
bool receive_task(int fd, std::string *task);
bool send_results(int fd, const std::vector<ScanResult> &results);
bool send_notice(int fd, const std::string &path);

// One message from a worker: a notice or the results of its task.
struct WorkerMessage {
    enum class Kind { kResults, kNotice };
    Kind kind = Kind::kResults;
    std::vector<ScanResult> results;
    std::string path;  // of a notice
};
bool receive_from_worker(int fd, WorkerMessage *message);

// The bytes one side has read from the other and not yet taken as messages. Each fill takes
// whatever the socket holds in one read, so that many messages cost one call, and a message
// that has not all arrived waits in the inbox for the rest instead of holding up its reader.
class MessageInbox {
public:
    enum class Fill { kMore, kNothingNow, kClosed };
    // One read from `fd`: waits for bytes unless `fd` does not block (then nothing_now).
    // closed when the other side is gone.
    Fill fill(int fd);

    // The next whole message held: incomplete when the rest has not come yet, damaged when
    // what is held is not a message (nothing is taken then).
    enum class Next { kMessage, kIncomplete, kDamaged };
    Next next_task(std::string *task);
    Next next_from_worker(WorkerMessage *message);

private:
    static constexpr size_t kReadBytes = 16 << 10;
    template <class Parse> Next next(Parse parse);

    std::string bytes_;
    size_t start_ = 0;  // of the first byte not taken
};

// Tells the scan, when called in a worker, that the analysis is about to create the temporary
// file `path`; does nothing elsewhere. It returns once the notice is in the socket, so the scan
// learns of the file even if the worker dies the moment it exists. A worker that cannot tell
// the scan (it is gone) ends here, before the file exists.
void announce_temporary_file(const std::string &path);

// The loop of a worker process: analyses each task it receives until the scan hangs up.
[[noreturn]] void run_worker(int fd, const WorkerAnalysis &analysis);

}  // namespace amplora::cli

#endif
