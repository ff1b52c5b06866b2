/*
 * Runs tasks in forked worker processes, so a crash or a hang in the analysis costs one task and
 * not the scan. The loop in run() hands each idle slot a task, sleeps in poll until an answer, a
 * closed socket, a deadline or the next tick, and reports each outcome through the events. A slot
 * whose process is gone is reset, and a later pass forks a new worker into it while tasks remain.
 * Each worker holds one end of a socket pair, and closing the scan's end is what tells an idle
 * worker to leave.
 */
#include "worker_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "worker_protocol.h"

namespace amplora_cli {
namespace {

// The longest sleep in poll, so that events.tick() keeps coming, about four times a second, while
// no worker answers.
constexpr std::chrono::milliseconds kTick(250);

// Takes a status from waitpid. A worker that was still alive when retire() killed it reads as
// ended by SIGKILL.
std::string exit_reason(int status) {
    char text[160];
    if (WIFSIGNALED(status)) {
        std::snprintf(text, sizeof text, "the analysis crashed (signal %d, %s)", WTERMSIG(status),
                      strsignal(WTERMSIG(status)));
    } else if (WIFEXITED(status)) {
        std::snprintf(text, sizeof text, "the analysis ended the worker with status %d",
                      WEXITSTATUS(status));
    } else {
        std::snprintf(text, sizeof text, "the analysis ended the worker");
    }
    return text;
}

// A single error result, whatever number of files the task holds, so failures reach
// events.finished() in the same form as answers.
std::vector<ScanResult> failure(std::string reason) {
    ScanResult result;
    result.status = ScanStatus::error;
    result.reason = std::move(reason);
    return {result};
}

}  // namespace

WorkerPool::WorkerPool(int workers, double timeout_s, std::vector<int> fds_to_close,
                       WorkerAnalysis analysis)
    : max_workers_(static_cast<size_t>(std::max(workers, 1))),
      // Capped at about three years, well inside the clock's range.
      timeout_(std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::duration<double>(std::min(timeout_s, 1e8)))),
      timeout_s_(timeout_s), fds_to_close_(std::move(fds_to_close)),
      analysis_(std::move(analysis)) {}

// Blocks until each dismissed process is reaped. Busy workers are killed first, so a long analysis
// does not hold this up.
WorkerPool::~WorkerPool() {
    for (Worker &worker : workers_) {
        if (worker.pid > 0) dismiss(worker);
    }
    for (const pid_t pid : dismissed_) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
    }
}

void WorkerPool::dismiss(Worker &worker) {
    // Hung up on, an idle worker ends by itself; all of them wind down at the same time, and
    // are reaped at the end.
    if (worker.busy) kill(worker.pid, SIGKILL);
    // The worker's receive_task() then fails, which ends its loop and its process.
    close(worker.fd);
    dismissed_.push_back(worker.pid);
    worker = Worker{};
}

// Returns in the scan alone: the child ends inside run_worker(). On failure the slot is left as it
// was and the reason is set.
bool WorkerPool::spawn(Worker &worker, std::string *reason) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        *reason = std::string("cannot start a worker: ") + std::strerror(errno);
        return false;
    }
    // The child must not write out what the scan has buffered but not yet written.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t scan_pid = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        *reason = std::string("cannot start a worker: ") + std::strerror(errno);
        close(ends[0]);
        close(ends[1]);
        return false;
    }
    if (pid == 0) {
        // A worker stuck in a file must not outlive a scan that was killed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the scan died between fork and prctl, no death signal would ever come; a changed
        // parent pid shows that case.
        if (getppid() != scan_pid) _exit(1);
        // Only the scan writes the report: standard output of a worker goes nowhere. It keeps
        // no end of another worker's socket, or that worker's end would never be seen.
        close(ends[0]);
        for (const Worker &other : workers_) {
            if (other.fd >= 0) close(other.fd);
        }
        for (const int fd : fds_to_close_) close(fd);
        const int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0) {
            dup2(null_fd, STDOUT_FILENO);
            close(null_fd);
        }
        // Does not return: it ends in _exit(), so the child neither runs on into the scan's code
        // below nor flushes inherited buffers.
        run_worker(ends[1], analysis_);
    }
    // While the scan held a copy of this end, a worker's death would not show as a closed socket,
    // and would be noticed only at the deadline.
    close(ends[1]);
    worker.pid = pid;
    worker.fd = ends[0];
    worker.busy = false;
    return true;
}

// Unlike dismiss(), waits for the process at once, since the reason comes from its exit status.
// Until waitpid reaps it, a dead worker keeps its pid, so the kill cannot hit another process.
void WorkerPool::retire(Worker &worker, bool kill_it, std::string *reason) {
    if (kill_it) kill(worker.pid, SIGKILL);
    close(worker.fd);
    int status = 0;
    while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {}
    if (reason != nullptr) *reason = exit_reason(status);
    worker = Worker{};
}

// The deadline covers the whole task: with a timeout of 30 s, 4 files get 120 s together, and a
// task of 0 files counts as one.
bool WorkerPool::hand_over(Worker &worker, size_t task, const PoolTask &what) {
    if (!send_task(worker.fd, what.text)) return false;
    worker.busy = true;
    worker.task = task;
    worker.deadline =
        Clock::now() + timeout_ * static_cast<int64_t>(std::max<size_t>(what.files, 1));
    return true;
}

// Returns once every task has been reported finished, in order of completion and not of the list.
// The slots are not resized inside the loop, so the Worker pointers gathered for poll stay valid.
void WorkerPool::run(const std::vector<PoolTask> &tasks, PoolEvents &events) {
    workers_.resize(std::min(max_workers_, tasks.size()));
    size_t next = 0, done = 0;
    const auto timed_out = [&](size_t task) {
        char text[96];
        std::snprintf(text, sizeof text, "timed out after %g s",
                      timeout_s_ * static_cast<double>(std::max<size_t>(tasks[task].files, 1)));
        return std::string(text);
    };
    const auto finish = [&](size_t task, const std::vector<ScanResult> &results) {
        events.finished(task, results);
        ++done;
    };

    while (done < tasks.size()) {
        for (Worker &worker : workers_) {
            if (worker.busy) continue;
            if (next >= tasks.size()) {
                if (worker.pid > 0) dismiss(worker);
                continue;
            }
            std::string reason;
            if (worker.pid < 0 && !spawn(worker, &reason)) {
                // While another worker lives, the task stays next in line and the fork is tried
                // again on a later pass. With none alive the task fails, so the loop still moves
                // forward.
                const bool others_live = std::any_of(workers_.begin(), workers_.end(),
                                                     [](const Worker &w) { return w.pid > 0; });
                if (!others_live) finish(next++, failure(reason));
                continue;
            }
            if (hand_over(worker, next, tasks[next])) {
                events.started(next++);
            } else {
                // Such a task is reported finished without having been reported started.
                retire(worker, true, &reason);
                finish(next++, failure("lost its worker: " + reason));
            }
        }

        std::vector<pollfd> polled;
        std::vector<Worker *> polled_workers;
        Clock::time_point wake = Clock::now() + kTick;
        for (Worker &worker : workers_) {
            if (!worker.busy) continue;
            polled.push_back(pollfd{worker.fd, POLLIN, 0});
            polled_workers.push_back(&worker);
            wake = std::min(wake, worker.deadline);
        }
        if (polled.empty()) continue;
        // Rounded up, because 0.4 ms cut to 0 would make the loop spin until the deadline. A
        // deadline already past gives a negative wait, which poll would take as no limit, hence
        // the floor of 0.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now());
        if (poll(polled.data(), polled.size(),
                 static_cast<int>(std::max<int64_t>(wait.count(), 0))) < 0 &&
            errno != EINTR) {
            std::perror("amplora: poll");
        }

        for (size_t k = 0; k < polled.size(); ++k) {
            Worker &worker = *polled_workers[k];
            // A hang-up or an error sets revents too, so a dead worker also gets to
            // receive_results(), which fails for it.
            if (polled[k].revents == 0) continue;
            std::vector<ScanResult> results;
            if (receive_results(worker.fd, &results)) {
                worker.busy = false;
                finish(worker.task, results);
            } else {
                // Copied first, because retire() resets the slot.
                const size_t task = worker.task;
                std::string reason;
                // Its end closed: it died. Killing it too makes sure a half-sent answer
                // cannot leave it hanging; a dead process keeps the status it died with.
                retire(worker, true, &reason);
                finish(task, failure(reason));
            }
        }
        // Checked after the answers are read, so a result that has already arrived counts even
        // when its deadline has just passed.
        const Clock::time_point now = Clock::now();
        for (Worker &worker : workers_) {
            if (worker.busy && worker.deadline <= now) {
                const size_t task = worker.task;
                retire(worker, true, nullptr);
                finish(task, failure(timed_out(task)));
            }
        }
        events.tick();
    }
}

}  // namespace amplora_cli
