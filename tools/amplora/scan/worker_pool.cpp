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
#include <thread>

#include "worker_protocol.h"

namespace amplora::cli {
namespace {

constexpr std::chrono::milliseconds kTick(250);

// A worker whose tasks are quick holds about this much work, so that it has the next at hand
// while the scan is busy with the others' answers.
constexpr std::chrono::milliseconds kHeldWork(20);
constexpr size_t kMostHeld = 16;

bool killed_from_outside(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

std::string exit_reason(int status) {
    char text[160];
    if (killed_from_outside(status)) {
        std::snprintf(text, sizeof text,
                      "the worker was killed (signal %d, %s), again in a fresh worker", SIGKILL,
                      strsignal(SIGKILL));
    } else if (WIFSIGNALED(status)) {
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

std::vector<ScanResult> failure(std::string reason) {
    ScanResult result;
    result.status = ScanStatus::kError;
    result.reason = std::move(reason);
    return {result};
}

int wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return status;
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

WorkerPool::~WorkerPool() {
    for (Worker &worker : workers_) {
        if (worker.pid > 0) dismiss(worker);
    }
    for (const pid_t pid : dismissed_) wait_for(pid);
}

void WorkerPool::run(const std::vector<PoolTask> &tasks, PoolEvents &events) {
    tasks_ = &tasks;
    events_ = &events;
    next_ = done_ = 0;
    again_.clear();
    killed_once_.assign(tasks.size(), false);
    workers_.resize(std::min(max_workers_, tasks.size()));
    while (done_ < tasks.size()) {
        hand_out_tasks();
        wait_for_answers();
        time_out_overdue();
        events.tick();
    }
}

// Gives every worker that can hold more tasks the next ones, starting a worker where there is
// none; hangs up on idle workers once no task is left.
void WorkerPool::hand_out_tasks() {
    for (Worker &worker : workers_) {
        // Taken anew for each worker: the ones before may have taken the last tasks.
        const bool none_left = again_.empty() && next_ >= tasks_->size();
        if (worker.busy()) {
            // One told that no task follows takes none.
            if (worker.told_last || none_left) continue;
        } else {
            if (none_left) {
                if (worker.pid > 0) dismiss(worker);
                continue;
            }
            // A task to try again came after this worker was told that none would follow: it
            // is ending, and a fresh one takes the task.
            if (worker.pid > 0 && worker.told_last) dismiss(worker);
            std::string reason;
            if (worker.pid < 0 && !spawn(worker, &reason)) {
                // Another worker may take the task later; with none left it cannot be analysed.
                const bool others_live = std::any_of(workers_.begin(), workers_.end(),
                                                     [](const Worker &w) { return w.pid > 0; });
                size_t task = 0;
                if (!others_live && take_task(&task)) finish(task, failure(reason));
                continue;
            }
        }
        const size_t hold = tasks_to_hold(worker);
        // Topped up once it has used half of what it holds: tasks go out several to a message.
        if (worker.tasks.size() > hold / 2) continue;
        std::vector<size_t> batch;
        size_t task = 0;
        while (worker.tasks.size() + batch.size() < hold && take_task(&task)) batch.push_back(task);
        if (batch.empty()) continue;
        if (!hand_over(worker, batch)) {
            worker_lost(worker);
            continue;
        }
        // The last tasks: the worker is told now that none follows, and ends as soon as it has
        // answered instead of when it is hung up on.
        if (again_.empty() && next_ >= tasks_->size()) {
            shutdown(worker.fd.get(), SHUT_WR);
            worker.told_last = true;
        }
        for (const size_t handed : batch) events_->started(handed);
    }
}

// How many tasks the worker may hold: one until it has answered one; then about kHeldWork of
// them, as long as its last took, and never more than its share of the tasks left, so that at
// the end every task can still go to whichever worker is free first.
size_t WorkerPool::tasks_to_hold(const Worker &worker) const {
    if (worker.last_took <= Clock::duration::zero()) return 1;
    const auto by_time = static_cast<size_t>(kHeldWork / worker.last_took);
    const size_t left = again_.size() + (tasks_->size() - next_);
    const size_t share = left / workers_.size();
    return std::max<size_t>(1, std::min({by_time, share, kMostHeld}));
}

// Waits until a busy worker answers or ends, its deadline comes, or a tick passes, and takes
// the answers.
void WorkerPool::wait_for_answers() {
    std::vector<pollfd> polled;
    std::vector<Worker *> polled_workers;
    Clock::time_point wake = Clock::now() + kTick;
    for (Worker &worker : workers_) {
        if (!worker.busy()) continue;
        polled.push_back(pollfd{worker.fd.get(), POLLIN, 0});
        polled_workers.push_back(&worker);
        wake = std::min(wake, worker.deadline);
    }
    if (polled.empty()) return;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now());
    if (poll(polled.data(), polled.size(), static_cast<int>(std::max<int64_t>(wait.count(), 0))) <
            0 &&
        errno != EINTR) {
        std::perror("amplora: poll");
    }
    for (size_t k = 0; k < polled.size(); ++k) {
        if (polled[k].revents != 0) take_answers(*polled_workers[k]);
    }
}

// Takes what the worker sent in one read, and every whole message in it.
void WorkerPool::take_answers(Worker &worker) {
    if (worker.inbox.fill(worker.fd.get()) != MessageInbox::Fill::kMore) {
        worker_lost(worker);
        return;
    }
    WorkerMessage message;
    for (;;) {
        const MessageInbox::Next next = worker.inbox.next_from_worker(&message);
        if (next == MessageInbox::Next::kIncomplete) return;
        // An answer to no task is not one.
        if (next == MessageInbox::Next::kDamaged ||
            (message.kind == WorkerMessage::Kind::kResults && !worker.busy())) {
            worker_lost(worker);
            return;
        }
        if (message.kind == WorkerMessage::Kind::kNotice) {
            if (!worker.copies.add(message.path)) {
                worker_lost(worker);
                return;
            }
            continue;
        }
        const size_t task = worker.tasks.front();
        worker.tasks.pop_front();
        worker.copies.forget();
        const Clock::time_point now = Clock::now();
        worker.last_took = now - worker.began;
        if (worker.busy()) begin_first(worker, now);
        finish(task, message.results);
    }
}

void WorkerPool::time_out_overdue() {
    const Clock::time_point now = Clock::now();
    for (Worker &worker : workers_) {
        if (!worker.busy() || worker.deadline > now) continue;
        const size_t task = worker.tasks.front();
        give_back_waiting(worker);
        bool killed_here = false;
        retire(worker, true, &killed_here);
        char text[96];
        std::snprintf(text, sizeof text, "timed out after %g s",
                      timeout_s_ * static_cast<double>(std::max<size_t>((*tasks_)[task].files, 1)));
        finish(task, failure(text));
    }
}

bool WorkerPool::take_task(size_t *task) {
    if (!again_.empty()) {
        *task = again_.front();
        again_.pop_front();
        return true;
    }
    if (next_ >= tasks_->size()) return false;
    *task = next_++;
    return true;
}

bool WorkerPool::spawn(Worker &worker, std::string *reason) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        *reason = std::string("cannot start a worker: ") + std::strerror(errno);
        return false;
    }
    UniqueFd ours(ends[0]), theirs(ends[1]);
    // The child must not write out what the scan has buffered but not yet written.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t scan_pid = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        *reason = std::string("cannot start a worker: ") + std::strerror(errno);
        return false;
    }
    if (pid == 0) {
        // A worker stuck in a file must not outlive a scan that was killed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != scan_pid) _exit(1);
        // Only the scan writes the report: standard output of a worker goes nowhere. It keeps
        // no end of another worker's socket, or that worker's end would never be seen.
        ours.reset();
        for (Worker &other : workers_) other.fd.reset();
        for (const int fd : fds_to_close_) close(fd);
        if (UniqueFd null_fd(open("/dev/null", O_WRONLY | O_CLOEXEC)); null_fd) {
            dup2(null_fd.get(), STDOUT_FILENO);
        }
        run_worker(theirs.release(), analysis_);
    }
    worker.pid = pid;
    worker.fd = std::move(ours);
    return true;
}

bool WorkerPool::hand_over(Worker &worker, const std::vector<size_t> &batch) {
    std::vector<std::string> texts;
    texts.reserve(batch.size());
    for (const size_t task : batch) texts.push_back((*tasks_)[task].text);
    const bool was_idle = !worker.busy();
    worker.tasks.insert(worker.tasks.end(), batch.begin(), batch.end());
    if (was_idle) begin_first(worker, Clock::now());
    // Unsent, the tasks are lost with the worker as if it had taken them.
    return send_tasks(worker.fd.get(), texts);
}

// The worker's first task is under way from `now`: its time limit runs from there.
void WorkerPool::begin_first(Worker &worker, Clock::time_point now) {
    worker.began = now;
    worker.deadline =
        now +
        timeout_ * static_cast<int64_t>(std::max<size_t>((*tasks_)[worker.tasks.front()].files, 1));
}

// The tasks a lost worker held behind its first never began: they go out again before any new
// one, in their order, and do not count as tried.
void WorkerPool::give_back_waiting(Worker &worker) {
    while (worker.tasks.size() > 1) {
        again_.push_front(worker.tasks.back());
        worker.tasks.pop_back();
    }
}

// The worker's end closed, or it sent what is not an answer: its task is tried again if the
// worker was killed from outside the first time, and fails otherwise.
void WorkerPool::worker_lost(Worker &worker) {
    const bool had_task = worker.busy();
    const size_t task = had_task ? worker.tasks.front() : 0;
    give_back_waiting(worker);
    bool killed_here = false;
    const int status = retire(worker, false, &killed_here);
    if (!had_task) return;
    if (killed_here) {
        finish(task, failure("the worker stopped answering"));
    } else if (killed_from_outside(status) && !killed_once_[task]) {
        killed_once_[task] = true;
        again_.push_back(task);
    } else {
        finish(task, failure(exit_reason(status)));
    }
}

// Ends the worker and reaps it; its wait status. Unless `kill_now`, the worker (whose end
// closed: it died or is dying) is given a moment to be reaped with its own status before it is
// killed; `killed_here` says whether it had to be. The copies it announced are removed.
int WorkerPool::retire(Worker &worker, bool kill_now, bool *killed_here) {
    // Hung up on, a worker still reading its tasks ends; our end stays open to read the notices
    // it sent before it ended.
    shutdown(worker.fd.get(), SHUT_WR);
    int status = 0;
    bool reaped = false;
    for (int attempt = 0; !kill_now && !reaped && attempt < 20; ++attempt) {
        const pid_t got = waitpid(worker.pid, &status, WNOHANG);
        reaped = got == worker.pid;
        if (got < 0 && errno != EINTR) break;
        if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!reaped) {
        kill(worker.pid, SIGKILL);
        *killed_here = true;
        status = wait_for(worker.pid);
    }
    remove_copies(worker);
    worker = Worker{};
    return status;
}

void WorkerPool::dismiss(Worker &worker) {
    if (worker.busy()) {
        // Its task is given up: what it was writing goes with it.
        kill(worker.pid, SIGKILL);
        wait_for(worker.pid);
        remove_copies(worker);
    } else {
        // Hung up on, an idle worker ends by itself; all of them wind down at the same time,
        // and are reaped at the end.
        dismissed_.push_back(worker.pid);
    }
    worker = Worker{};
}

// The notices among what the worker sent and the scan has not taken, up to the first message
// that is not one; results mean its task was answered after all, and the notices after them
// are of the task it went on to. Never waits.
void WorkerPool::take_unread(Worker &worker) {
    const int fd = worker.fd.get();
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return;
    WorkerMessage message;
    for (;;) {
        const MessageInbox::Next next = worker.inbox.next_from_worker(&message);
        if (next == MessageInbox::Next::kIncomplete) {
            if (worker.inbox.fill(fd) != MessageInbox::Fill::kMore) return;
            continue;
        }
        if (next == MessageInbox::Next::kDamaged) return;
        if (message.kind == WorkerMessage::Kind::kResults) {
            worker.copies.forget();
        } else if (!worker.copies.add(message.path)) {
            return;
        }
    }
}

// Called once the worker is reaped: every notice it sent is in the socket or its inbox by now
// (it sent each before creating its file), and nothing more can come.
void WorkerPool::remove_copies(Worker &worker) {
    take_unread(worker);
    worker.copies.remove_all();
}

void WorkerPool::finish(size_t task, const std::vector<ScanResult> &results) {
    events_->finished(task, results);
    ++done_;
}

}  // namespace amplora::cli
