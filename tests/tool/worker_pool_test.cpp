// The temporary files a worker announces: the scan removes those of a task its worker did not
// answer (it was killed, crashed or ran out of time), and nothing else.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "announced_copies.h"
#include "support/unique_fd.h"
#include "worker_pool.h"
#include "worker_protocol.h"

namespace amplora::cli {

using amplora::support::UniqueFd;

namespace {

// Runs in a worker, where a failed check would go unseen: a file not made is found missing.
void make_file(const std::string &path) {
    const UniqueFd fd(open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
    const std::string bytes(4096, 'a');
    if (fd && write(fd.get(), bytes.data(), bytes.size()) < 0) std::abort();
}

class TemporaryFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/amplora_pool_test_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root_ = name;
    }
    void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }

    // The names in the folder, in byte order.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        DIR *folder = opendir(root_.c_str());
        if (folder == nullptr) return found;
        while (const dirent *entry = readdir(folder)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") found.push_back(name);
        }
        closedir(folder);
        std::sort(found.begin(), found.end());
        return found;
    }

    std::string root_;
};

struct Answers final : PoolEvents {
    void started(size_t) override {}
    void finished(size_t task, const std::vector<ScanResult> &results) override {
        if (task >= by_task.size()) by_task.resize(task + 1);
        by_task[task] = results;
    }
    void tick() override {}
    std::vector<std::vector<ScanResult>> by_task;
};

// A task's text is what its analysis does after it announced and created its copies, each named
// for the task and the worker (a task tried again runs in another worker).
std::vector<ScanResult> announcing_analysis(const std::string &root, const std::string &task) {
    const std::string copy = root + "/.song-" + task + "-" + std::to_string(getpid());
    const auto make_copy = [&](const std::string &path) {
        announce_temporary_file(path);
        make_file(path);
    };
    if (task == "announce and die") {
        announce_temporary_file(copy + ".amplora-tag-never-made");
        raise(SIGKILL);
    }
    if (task == "misnamed") {
        // Not a copy's name: the scan must refuse it, not remove the song.
        make_file(root + "/song.flac");
        announce_temporary_file(root + "/song.flac");
        pause();
    }
    make_copy(copy + ".amplora-tag-1");
    if (task == "three copies, die") {
        make_copy(copy + ".amplora-tag-2");
        make_copy(copy + ".amplora-tag-3");
        raise(SIGKILL);
    }
    if (task == "die") raise(SIGKILL);
    if (task == "crash") abort();
    if (task == "hang") pause();
    if (task == "rename, die") {
        rename((copy + ".amplora-tag-1").c_str(), (root + "/song.flac").c_str());
        raise(SIGKILL);
    }
    // "answer": a copy the worker answered for is its own business, even if it is left.
    return {ScanResult{1, ScanStatus::kOk, "", false, {}}};
}

Answers run_pool(const std::string &root, const std::vector<std::string> &texts,
                 double timeout_s = 60) {
    std::vector<PoolTask> tasks;
    for (const std::string &text : texts) tasks.push_back(PoolTask{text, 1});
    WorkerPool pool(1, timeout_s, {},
                    [root](const std::string &task) { return announcing_analysis(root, task); });
    Answers answers;
    pool.run(tasks, answers);
    return answers;
}

TEST_F(TemporaryFolder, CopiesOfATaskItsWorkerDidNotAnswerAreRemoved) {
    struct Case {
        const char *task;
        const char *reason;  // a part of the task's failure
        double timeout_s;
    };
    const Case cases[] = {
        {"die", "killed", 60},  // and again in a fresh worker, killed too
        {"three copies, die", "killed", 60},
        {"announce and die", "killed", 60},
        {"crash", "crashed", 60},
        {"hang", "timed out", 0.2},
    };
    for (const Case &c : cases) {
        const Answers answers = run_pool(root_, {c.task}, c.timeout_s);
        ASSERT_EQ(answers.by_task.size(), 1u) << c.task;
        ASSERT_EQ(answers.by_task[0].size(), 1u) << c.task;
        EXPECT_EQ(answers.by_task[0][0].status, ScanStatus::kError) << c.task;
        EXPECT_NE(answers.by_task[0][0].reason.find(c.reason), std::string::npos)
            << c.task << ": " << answers.by_task[0][0].reason;
        EXPECT_EQ(names(), std::vector<std::string>{}) << c.task;
    }
}

TEST_F(TemporaryFolder, OnlyTheUnansweredTaskLosesItsCopiesAndNothingElseIsRemoved) {
    // The first task answered and left its copy; the second was renamed over the song before
    // its worker was killed, so the name announced is gone and the song stays.
    const Answers answers = run_pool(root_, {"answer", "rename, die"});
    ASSERT_EQ(answers.by_task.size(), 2u);
    EXPECT_EQ(answers.by_task[0][0].status, ScanStatus::kOk);
    EXPECT_EQ(answers.by_task[1][0].status, ScanStatus::kError);
    const std::vector<std::string> left = names();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].rfind(".song-answer-", 0), 0u) << left[0];
    EXPECT_EQ(left[1], "song.flac");
}

TEST_F(TemporaryFolder, AWorkerThatAnnouncesAnotherFileIsLostAndTheFileKept) {
    const Answers answers = run_pool(root_, {"misnamed"});
    ASSERT_EQ(answers.by_task.size(), 1u);
    EXPECT_EQ(answers.by_task[0][0].status, ScanStatus::kError);
    EXPECT_EQ(names(), std::vector<std::string>{"song.flac"});
}

TEST_F(TemporaryFolder, TasksAWorkerHeldBehindOneItDidNotAnswerAreAnsweredByAnother) {
    // Quick tasks are handed a few at once: the ones behind a crash, a kill or a hang never
    // began, and each must still be answered, once, with its own result.
    std::vector<std::string> texts;
    for (const char *odd : {"crash", "die", "hang", ""}) {
        for (int k = 0; k < 6; ++k) texts.push_back("answer " + std::to_string(texts.size()));
        if (*odd != '\0') texts.emplace_back(odd);
    }
    const Answers answers = run_pool(root_, texts, 1.0);
    ASSERT_EQ(answers.by_task.size(), texts.size());
    for (size_t task = 0; task < texts.size(); ++task) {
        ASSERT_EQ(answers.by_task[task].size(), 1u) << texts[task];
        const ScanResult &result = answers.by_task[task][0];
        const std::string expected = texts[task] == "crash"  ? "crashed"
                                     : texts[task] == "die"  ? "killed"
                                     : texts[task] == "hang" ? "timed out"
                                                             : "";
        if (expected.empty()) {
            EXPECT_EQ(result.status, ScanStatus::kOk) << texts[task] << ": " << result.reason;
        } else {
            EXPECT_EQ(result.status, ScanStatus::kError) << texts[task];
            EXPECT_NE(result.reason.find(expected), std::string::npos) << result.reason;
        }
    }
    // Only the answered tasks' copies are left.
    for (const std::string &name : names()) EXPECT_EQ(name.rfind(".song-answer ", 0), 0u) << name;
}

// A socket pair whose ends are closed with the test.
struct Channel {
    Channel() {
        int ends[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        scan.reset(ends[0]);
        worker.reset(ends[1]);
    }
    UniqueFd scan, worker;
};

TEST(AnnouncedCopies, TakesTheNoticesLeftInTheSocketUpToWhatIsNotOne) {
    const std::string a = "/m/.a.mp3.amplora-tag-1", b = "/m/.b.mp3.amplora-tag-2";
    {
        // Results answer the notices before them; the worker's end is still open, and an
        // empty socket ends the reading at once.
        Channel channel;
        ASSERT_TRUE(send_notice(channel.worker.get(), "/m/.z.mp3.amplora-tag-0"));
        ASSERT_TRUE(send_results(channel.worker.get(), {}));
        ASSERT_TRUE(send_notice(channel.worker.get(), a));
        ASSERT_TRUE(send_notice(channel.worker.get(), b));
        AnnouncedCopies copies;
        copies.take_unread(channel.scan.get());
        EXPECT_EQ(copies.paths(), (std::vector<std::string>{a, b}));
    }
    {
        // Nothing after a message that is not a notice is trusted.
        Channel channel;
        ASSERT_TRUE(send_notice(channel.worker.get(), a));
        ASSERT_EQ(write(channel.worker.get(), "\x07", 1), 1);
        ASSERT_TRUE(send_notice(channel.worker.get(), b));
        channel.worker.reset();
        AnnouncedCopies copies;
        copies.take_unread(channel.scan.get());
        EXPECT_EQ(copies.paths(), std::vector<std::string>{a});
    }
}

TEST(AnnouncedCopies, RefusesWhatDoesNotNameATemporaryCopy) {
    const struct {
        std::string path;
        bool taken;
    } cases[] = {
        {"/m/.a.mp3.amplora-tag-Xy12ab", true},
        {".a.mp3.amplora-tag-Xy12ab", true},
        {"/m/a.mp3", false},
        {"/m/.amplora-tag-dir/a.mp3", false},  // the marker must be in the file's own name
        {"", false},
        {std::string("/m/a.mp3\0.amplora-tag-1", 23), false},
        {"/" + std::string(5000, 'd') + "/.a.amplora-tag-1", false},
    };
    for (const auto &c : cases) {
        AnnouncedCopies copies;
        EXPECT_EQ(copies.add(c.path), c.taken) << c.path.substr(0, 60);
        EXPECT_EQ(copies.paths().size(), c.taken ? 1u : 0u);
    }
}

}  // namespace
}  // namespace amplora::cli
