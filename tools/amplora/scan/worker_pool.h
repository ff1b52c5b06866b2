// Analyses files in worker processes. The analysis keeps process-wide state, so parallel work
// needs processes, not threads; a process of its own also keeps a file that crashes or hangs
// the analysis from taking the scan with it.
#ifndef AMPLORA_TOOLS_WORKER_POOL_H
#define AMPLORA_TOOLS_WORKER_POOL_H

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "announced_copies.h"
#include "scan_result.h"
#include "support/unique_fd.h"
#include "worker_protocol.h"

namespace amplora::cli {

using amplora::support::UniqueFd;

// One task for a worker: its text, and how many files it holds (its time limit is that many
// times the limit of one file).
struct PoolTask {
    std::string text;
    size_t files = 1;
};

class PoolEvents {
public:
    virtual ~PoolEvents() = default;
    virtual void started(size_t task) = 0;
    // One result per file of the task; a task that failed as a whole (its worker crashed or ran
    // out of time) gives one error result.
    virtual void finished(size_t task, const std::vector<ScanResult> &results) = 0;
    // Called at least every quarter of a second while files are being analysed.
    virtual void tick() = 0;
};

class WorkerPool {
public:
    // Up to `workers` processes, each running `analysis` on the tasks it is given; each file
    // may take `timeout_s` seconds.
    WorkerPool(int workers, double timeout_s, std::vector<int> fds_to_close,
               WorkerAnalysis analysis);
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // Analyses every task, handing the next one to whichever worker is free; reports each
    // result as it comes, in the order they finish. Never more workers than tasks. A worker
    // whose tasks are quick is handed a few at once, so that it never waits for the scan
    // between them; no worker holds more than its share of the tasks left. A worker
    // that crashes or runs past the timeout is replaced, and only its task fails. A worker
    // killed from outside (SIGKILL: the OOM killer, an operator) was not failed by its file:
    // its task is tried once more in a fresh worker, and reported as killed if that one is
    // killed too. The temporary files a worker announced for a task it did not answer are
    // removed once it has ended.
    void run(const std::vector<PoolTask> &tasks, PoolEvents &events);

private:
    using Clock = std::chrono::steady_clock;
    struct Worker {
        pid_t pid = -1;
        UniqueFd fd;             // our end of the socket pair
        bool told_last = false;  // it holds the last tasks: it ends once it has answered them
        // The tasks handed over, in the order it answers them: the first is under way, the
        // others wait in its socket.
        std::deque<size_t> tasks;
        Clock::time_point began;       // the first task
        Clock::time_point deadline;    // of the first task
        Clock::duration last_took{0};  // its last answered task, 0 before the first
        AnnouncedCopies copies;        // of the first task
        MessageInbox inbox;            // what it sent that is not taken yet
        bool busy() const { return !tasks.empty(); }
    };

    void hand_out_tasks();
    void wait_for_answers();
    void take_answers(Worker &worker);
    void time_out_overdue();

    size_t tasks_to_hold(const Worker &worker) const;
    bool take_task(size_t *task);
    bool spawn(Worker &worker, std::string *reason);
    bool hand_over(Worker &worker, const std::vector<size_t> &batch);
    void begin_first(Worker &worker, Clock::time_point now);
    void give_back_waiting(Worker &worker);
    void worker_lost(Worker &worker);
    int retire(Worker &worker, bool kill_now, bool *killed_here);
    void dismiss(Worker &worker);
    void take_unread(Worker &worker);
    void remove_copies(Worker &worker);
    void finish(size_t task, const std::vector<ScanResult> &results);

    size_t max_workers_;
    std::chrono::nanoseconds timeout_;
    double timeout_s_;
    std::vector<int> fds_to_close_;  // descriptors of ours that a worker must not keep
    WorkerAnalysis analysis_;
    std::vector<Worker> workers_;
    std::vector<pid_t> dismissed_;  // hung up on, not yet reaped

    // The state of one run.
    const std::vector<PoolTask> *tasks_ = nullptr;
    PoolEvents *events_ = nullptr;
    size_t next_ = 0, done_ = 0;
    // Tasks to hand out before the next new one: one whose worker was killed, to try once more,
    // and those a lost worker held but never began.
    std::deque<size_t> again_;
    std::vector<bool> killed_once_;  // per task
};

}  // namespace amplora::cli

#endif
