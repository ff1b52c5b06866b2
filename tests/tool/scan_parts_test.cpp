// The folder walk, the messages between a scan and its workers, and the count of usable CPUs.
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cpu_count.h"
#include "gain_result_json.h"
#include "library_walk.h"
#include "scan_session.h"
#include "support/unique_fd.h"
#include "worker_protocol.h"

namespace amplora::cli {

using amplora::support::UniqueFd;

namespace {

// Gives each test a new root folder, with helpers to fill it, to walk it and to turn the result
// into short texts that can be compared.
class Folder : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/amplora_walk_test_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root_ = name;
    }
    void TearDown() override {
        // One test takes the rights from this folder, and rm could not empty it without them.
        // Where there is no such folder the call fails and nothing depends on it.
        chmod((root_ + "/locked").c_str(), 0700);
        std::system(("rm -rf '" + root_ + "'").c_str());
    }
    // The content is one byte, which is the size the walk must report. A folder in the name has to
    // exist already.
    void file(const std::string &name) { std::ofstream(root_ + "/" + name) << "x"; }
    void folder(const std::string &name) {
        ASSERT_EQ(mkdir((root_ + "/" + name).c_str(), 0700), 0);
    }
    // The walk takes char pointers, as from a command line. They point into this method's own copy
    // of the paths, which lives until the walk has returned.
    LibraryWalk walk(std::vector<std::string> paths) const {
        std::vector<char *> arguments;
        for (std::string &path : paths) arguments.push_back(path.data());
        return walk_library(arguments, dispatched_format);
    }
    // The paths of the items below the root, each with its error if it has one.
    std::vector<std::string> items(const LibraryWalk &walk) const {
        std::vector<std::string> out;
        for (const ScanItem &item : walk.items) {
            // Takes the root off the front, so "<root>/b/A.FLAC" becomes "/b/A.FLAC"; a path that
            // does not begin with the root is kept whole.
            std::string path = item.path.substr(0, root_.size()) == root_
                                   ? item.path.substr(root_.size())
                                   : item.path;
            out.push_back(item.error.empty() ? path : path + ": " + item.error);
        }
        return out;
    }
    std::string root_;
};

TEST_F(Folder, WalksInByteOrderExpandingFoldersInPlaceWithoutFollowingLinks) {
    folder("b");
    // A folder with the name of a song: it must be walked as a folder, not given as an item.
    folder("b/inner.mp3");
    file("b/inner.mp3/z.wma");
    file("b/A.FLAC");
    file("a.mp3");
    file("B.aac");
    file("c.txt");
    file("b/cover.JPG");
    file("noending");
    // Leads back to the root, so a walk that followed links would go round and meet the same songs
    // again.
    ASSERT_EQ(symlink("..", (root_ + "/b/up").c_str()), 0);
    ASSERT_EQ(symlink("a.mp3", (root_ + "/link.mp3").c_str()), 0);
    ASSERT_EQ(mkfifo((root_ + "/pipe.mp3").c_str(), 0600), 0);
    const LibraryWalk result = walk({root_});
    // Byte order puts "B" (0x42) before "a" (0x61), and inside b "A.FLAC" before "inner.mp3". The
    // songs of b stand where the folder's own name sorts.
    EXPECT_EQ(items(result),
              (std::vector<std::string>{"/B.aac", "/a.mp3", "/b/A.FLAC", "/b/inner.mp3/z.wma"}));
    // The six are the two links, the FIFO, cover.JPG, c.txt and noending. In the list by kind
    // below the larger count comes first and equal counts go in byte order; the ending of
    // cover.JPG is counted in small letters.
    EXPECT_EQ(result.skipped, 6u);
    EXPECT_EQ(skipped_by_kind(result.skipped_entries),
              (std::vector<std::pair<std::string, size_t>>{
                  {"symbolic link", 2}, {".jpg", 1}, {".txt", 1}, {"FIFO", 1}, {"no ending", 1}}));
    EXPECT_EQ(result.items[0].format, "aac");
    EXPECT_EQ(result.items[0].size, 1);
    EXPECT_GT(result.items[0].mtime_ns, 0);
}

TEST_F(Folder, GivesEachEntryThatCannotBeScannedAnItemWithItsError) {
    file("song.mp3");
    file("notes.m4a");
    folder("locked");
    file("locked/hidden.mp3");
    // Found inside a folder, a FIFO is only counted as skipped. Here it is named as an argument,
    // so it must come back as an item that says why it was not scanned.
    ASSERT_EQ(mkfifo((root_ + "/pipe.mp3").c_str(), 0600), 0);
    // Done after the song is in place, as no file can be made in a folder without rights.
    ASSERT_EQ(chmod((root_ + "/locked").c_str(), 0), 0);
    const bool root = geteuid() == 0;  // root reads any folder
    const LibraryWalk result = walk({root_ + "/missing.mp3", root_ + "/pipe.mp3",
                                     root_ + "/notes.m4a", root_ + "/song.mp3", root_ + "/locked"});
    // The items follow the order of the arguments, which are not sorted: "missing.mp3" stays ahead
    // of "locked".
    std::vector<std::string> expected = {
        "/missing.mp3: No such file or directory", "/pipe.mp3: not a regular file",
        "/notes.m4a: not a supported format (MP3, AAC, FLAC, WMA)", "/song.mp3",
        root ? "/locked/hidden.mp3" : "/locked: Permission denied"};
    EXPECT_EQ(items(result), expected);
}

TEST_F(Folder, WalksPastTheOpenFileWindowAndStopsAtTheDepthLimit) {
    // Deeper than the folders the walk keeps open, with songs on the way down and back up;
    // made level by level, as the whole path is longer than a path may be.
    UniqueFd at(open(root_.c_str(), O_RDONLY | O_DIRECTORY));
    std::string path;
    for (size_t level = 1; level <= kMaxFolderDepth + 2; ++level) {
        path += level == 1 ? "d" : "/d";
        ASSERT_EQ(mkdirat(at.get(), "d", 0700), 0);
        // openat still needs the parent: its result is worked out first, and reset closes the
        // parent after that.
        at.reset(openat(at.get(), "d", O_RDONLY | O_DIRECTORY));
        ASSERT_TRUE(at);
        // Songs at levels 3 and 40; the z.mp3 made after the loop is at level 1. "d" sorts before
        // "s" and "z", so at each level the deeper folder comes first and the items appear from
        // the bottom up.
        if (level == 3 || level == 40)
            UniqueFd(openat(at.get(), "s.mp3", O_CREAT | O_WRONLY, 0600));
    }
    file("d/z.mp3");
    const LibraryWalk result = walk({root_});
    // One error for the folder past the limit, then the three songs.
    ASSERT_EQ(result.items.size(), 4u);
    EXPECT_EQ(result.items[0].error, "nested more than 4096 folders deep; not walked");
    // The path has two more levels than the limit. Without its last "/d" it names the first folder
    // past the limit: that one is reported, and the one inside it is not visited.
    EXPECT_EQ(result.items[0].path, root_ + "/" + path.substr(0, path.size() - 2));
    // Forty names of one letter with 39 slashes between them are 79 characters, 40 * 2 - 1.
    EXPECT_EQ(items(result)[1], "/" + path.substr(0, 40 * 2 - 1) + "/s.mp3");
    EXPECT_EQ(items(result)[2], "/d/d/d/s.mp3");
    EXPECT_EQ(items(result)[3], "/d/z.mp3");
}

TEST(HandOutOrder, GivesTheLargestTasksFirstToSeveralWorkersAndKeepsTiesInWalkOrder) {
    // Items of these sizes (bytes; an entry that could not be examined has none).
    LibraryWalk walk;
    // The tasks below name these items by index, 0 to 6; the expected order in turn holds indexes
    // of tasks.
    for (const int64_t size : {10, 500, 10, 20, 0, 7000, -1}) {
        ScanItem item;
        item.size = size;
        walk.items.push_back(item);
    }
    struct Case {
        const char *what;
        std::vector<std::vector<size_t>> tasks;
        int workers;
        std::vector<size_t> order;
    };
    // In the second case the tasks weigh 10, 500, 10, 20 and 7000 bytes, so task 4 goes first,
    // then 1 and 3, and the two of 10 bytes stay as 0 and 2. In the fourth they weigh 10 + 10 + 20
    // = 40, 500 and 10 + 7000 = 7010, which turns the order round. With one worker the 7000 bytes
    // stay last.
    const Case cases[] = {
        {"one worker keeps the walk's order", {{0}, {1}, {5}}, 1, {0, 1, 2}},
        {"a big file last goes first", {{0}, {1}, {2}, {3}, {5}}, 4, {4, 1, 3, 0, 2}},
        {"ties keep the walk's order", {{0}, {2}, {4}, {6}}, 2, {0, 1, 2, 3}},
        {"a task weighs all its files", {{0, 2, 3}, {1}, {0, 5}}, 3, {2, 1, 0}},
        {"no tasks", {}, 4, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hand_out_order(walk, c.tasks, c.workers), c.order) << c.what;
}

// A socket pair whose ends are closed with the test.
struct Channel {
    Channel() {
        int ends[2];
        // An EXPECT, because ASSERT returns from its function and cannot be used in a constructor.
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        scan.reset(ends[0]);
        worker.reset(ends[1]);
    }
    UniqueFd scan, worker;
};

TEST(WorkerProtocol, TasksAndResultsRoundTrip) {
    Channel channel;
    // The texts are empty, hold NUL and line feed, or are long: the length sent ahead must mark
    // the end, not a byte of the text. The 7 counts the literal's closing NUL, so that task ends
    // in one. Sender and receiver share a thread, so a text has to fit in the socket's buffer, as
    // nobody reads while it is sent.
    for (const std::string &task : {std::string(), std::string("/m/a.mp3"),
                                    std::string("a\0b\nc\xFF", 7), std::string(100000, 'x')}) {
        ASSERT_TRUE(send_task(channel.scan.get(), task));
        std::string received;
        ASSERT_TRUE(receive_task(channel.worker.get(), &received));
        EXPECT_EQ(received, task);
    }
    // A gain result crosses as the cache keeps it, with its tags and whether it came from the
    // cache.
    amplora::gain::GainResult gain;
    gain.format = {"mp3", "mp3float", 44100, 2};
    gain.loudness.integrated_lufs = -14.123456789;
    gain.loudness.true_peak = 0.9;
    gain.album = amplora::gain::AlbumLoudness{gain.loudness, 12};
    gain.tags = "written";
    gain.tag_values = {{"REPLAYGAIN_TRACK_GAIN", "-3.88 dB"}};
    gain.stamp = amplora::gain::FileStamp{1, 2, 3};
    // One result of each status and a gain result; the last is also marked as cached and the error
    // carries a reason, so each of these must cross.
    const std::vector<ScanResult> results = {
        {140, ScanStatus::kOk, "", false, {}},
        {0, ScanStatus::kNoFigure, "", false, {}},
        {0, ScanStatus::kError, "Permission denied", false, {}},
        {0, ScanStatus::kOk, "", true, gain},
    };
    // No results at all is a valid message too, and must not be taken for a closed or damaged
    // channel.
    for (const auto &sent : {std::vector<ScanResult>{}, results}) {
        // A notice and then results on one channel: they must arrive in the order they were sent
        // and be told apart by their kind.
        ASSERT_TRUE(send_notice(channel.worker.get(), "/m/.a.mp3.amplora-tag-Xy12ab"));
        ASSERT_TRUE(send_results(channel.worker.get(), sent));
        WorkerMessage message;
        ASSERT_TRUE(receive_from_worker(channel.scan.get(), &message));
        EXPECT_EQ(message.kind, WorkerMessage::Kind::kNotice);
        EXPECT_EQ(message.path, "/m/.a.mp3.amplora-tag-Xy12ab");
        ASSERT_TRUE(receive_from_worker(channel.scan.get(), &message));
        ASSERT_EQ(message.kind, WorkerMessage::Kind::kResults);
        const std::vector<ScanResult> &received = message.results;
        ASSERT_EQ(received.size(), sent.size());
        for (size_t k = 0; k < sent.size(); ++k) {
            EXPECT_EQ(received[k].figure, sent[k].figure);
            EXPECT_EQ(received[k].status, sent[k].status);
            EXPECT_EQ(received[k].reason, sent[k].reason);
            EXPECT_EQ(received[k].cached, sent[k].cached);
            ASSERT_EQ(received[k].gain.has_value(), sent[k].gain.has_value());
            if (sent[k].gain) {
                EXPECT_EQ(json_text(gain_result_json(*received[k].gain)),
                          json_text(gain_result_json(*sent[k].gain)));
            }
        }
    }
}

// The four bytes as they lie in memory, the lowest first on a little-endian machine: le32(5) is 05
// 00 00 00.
std::string le32(uint32_t value) { return std::string(reinterpret_cast<const char *>(&value), 4); }

TEST(WorkerProtocol, RefusesDamagedAndShortMessages) {
    const std::string results_kind(1, '\0'), notice_kind(1, '\1');
    // The layout of a message with one result, 19 bytes: the kind, a count of 1, the figure 140,
    // one byte each for status and flags, then the lengths of the reason and the gain text, both
    // 0.
    const std::string one_result =
        results_kind + le32(1) + le32(140) + std::string(2, '\0') + le32(0) + le32(0);
    // One result whose status, flags or gain text are `middle`.
    const auto result_of = [&](const std::string &middle) {
        // The count is 1 and the figure is 1; the caller gives the rest from the status byte on.
        return results_kind + le32(1) + le32(1) + middle;
    };
    struct Case {
        const char *what;
        std::string bytes;
        bool results;  // read as a worker's message, else as a task
    };
    // The substr(5) takes off the kind and the count, which leaves one result after a count of 2.
    // Results without their kind begin with the 01 of the count and so pass for a notice; its
    // length is then read from 00 00 00 8c, which is 0x8c000000 and far over the limit.
    const Case cases[] = {
        {"nothing", "", false},
        {"a cut length", std::string("\x05\x00", 2), false},
        {"a cut text", le32(5) + "abc", false},
        {"a text over the limit", le32((1u << 20) + 1) + "x", false},
        {"no results", "", true},
        {"a count over the limit", results_kind + le32((1u << 16) + 1), true},
        {"a cut result", one_result.substr(0, one_result.size() - 1), true},
        {"an unknown status", result_of(std::string("\x03\0", 2) + le32(0) + le32(0)), true},
        {"an unknown flag", result_of(std::string("\0\x02", 2) + le32(0) + le32(0)), true},
        {"a gain text that is no gain result",
         result_of(std::string(2, '\0') + le32(0) + le32(2) + "{}"), true},
        {"a gain text that is no JSON", result_of(std::string(2, '\0') + le32(0) + le32(1) + "{"),
         true},
        {"fewer results than counted", results_kind + le32(2) + one_result.substr(5), true},
        {"an unknown kind of message", std::string(1, '\2') + one_result.substr(1), true},
        {"results without their kind", one_result.substr(1), true},
        {"a notice without its path", notice_kind, true},
        {"a cut notice", notice_kind + le32(5) + "/a/b", true},
        {"a notice over the limit", notice_kind + le32((1u << 20) + 1) + "/", true},
    };
    for (const Case &c : cases) {
        Channel channel;
        // The bytes go in raw, past the send functions, as those would not make a damaged message.
        // The pair works both ways, so one end serves for tasks and for a worker's messages.
        ASSERT_EQ(write(channel.scan.get(), c.bytes.data(), c.bytes.size()),
                  static_cast<ssize_t>(c.bytes.size()));
        channel.scan.reset();  // what was sent is all there is
        std::string task;
        WorkerMessage message;
        EXPECT_FALSE(c.results ? receive_from_worker(channel.worker.get(), &message)
                               : receive_task(channel.worker.get(), &task))
            << c.what;
    }
    // The whole messages of one result and of one notice are read back, so the table's bytes
    // are well made.
    Channel channel;
    // Two messages in one write: the first receive must stop exactly at the end of the results, or
    // the notice would be read from the wrong place.
    const std::string both = one_result + notice_kind + le32(4) + "/a/b";
    ASSERT_EQ(write(channel.scan.get(), both.data(), both.size()),
              static_cast<ssize_t>(both.size()));
    WorkerMessage message;
    ASSERT_TRUE(receive_from_worker(channel.worker.get(), &message));
    ASSERT_EQ(message.results.size(), 1u);
    EXPECT_EQ(message.results[0].figure, 140);
    ASSERT_TRUE(receive_from_worker(channel.worker.get(), &message));
    EXPECT_EQ(message.path, "/a/b");
}

TEST(WorkerProtocol, AnInboxTakesManyMessagesInOneReadAndWaitsForTheRestOfOne) {
    Channel channel;
    ASSERT_TRUE(send_tasks(channel.scan.get(), {"/m/a.mp3", "", "/m/b.flac"}));
    ASSERT_TRUE(send_notice(channel.worker.get(), "/m/.a.mp3.amplora-tag-1"));
    ASSERT_TRUE(send_results(channel.worker.get(), {{140, ScanStatus::kOk, "", false, {}}}));
    MessageInbox tasks, answers;
    // One fill takes in what the socket holds; the three tasks are then handed out from memory
    // without another read.
    ASSERT_EQ(tasks.fill(channel.worker.get()), MessageInbox::Fill::kMore);
    std::string task;
    for (const char *expected : {"/m/a.mp3", "", "/m/b.flac"}) {
        ASSERT_EQ(tasks.next_task(&task), MessageInbox::Next::kMessage);
        EXPECT_EQ(task, expected);
    }
    // An inbox with nothing left answers kIncomplete, the same as for a message that is partly
    // there: both mean that more must be read.
    EXPECT_EQ(tasks.next_task(&task), MessageInbox::Next::kIncomplete);
    ASSERT_EQ(answers.fill(channel.scan.get()), MessageInbox::Fill::kMore);
    WorkerMessage message;
    ASSERT_EQ(answers.next_from_worker(&message), MessageInbox::Next::kMessage);
    EXPECT_EQ(message.path, "/m/.a.mp3.amplora-tag-1");
    ASSERT_EQ(answers.next_from_worker(&message), MessageInbox::Next::kMessage);
    ASSERT_EQ(message.results.size(), 1u);
    EXPECT_EQ(message.results[0].figure, 140);

    // A message cut between two reads waits for its rest; what is not a message stays damaged.
    const std::string notice = std::string(1, '\1') + le32(4) + "/a/b";
    // Three of the nine bytes: the kind and half of the length, so not even the size of the
    // message is known yet.
    ASSERT_EQ(write(channel.worker.get(), notice.data(), 3), 3);
    ASSERT_EQ(answers.fill(channel.scan.get()), MessageInbox::Fill::kMore);
    EXPECT_EQ(answers.next_from_worker(&message), MessageInbox::Next::kIncomplete);
    ASSERT_EQ(write(channel.worker.get(), notice.data() + 3, notice.size() - 3),
              static_cast<ssize_t>(notice.size() - 3));
    ASSERT_EQ(answers.fill(channel.scan.get()), MessageInbox::Fill::kMore);
    ASSERT_EQ(answers.next_from_worker(&message), MessageInbox::Next::kMessage);
    EXPECT_EQ(message.path, "/a/b");
    // 07 is no kind of message, so more bytes could not mend it and the answer must be kDamaged,
    // not kIncomplete.
    ASSERT_EQ(write(channel.worker.get(), "\x07", 1), 1);
    channel.worker.reset();
    // The other end is closed, but the byte sent before is still delivered; the end shows up in
    // the next fill, the last check here.
    ASSERT_EQ(answers.fill(channel.scan.get()), MessageInbox::Fill::kMore);
    EXPECT_EQ(answers.next_from_worker(&message), MessageInbox::Next::kDamaged);
    EXPECT_EQ(answers.fill(channel.scan.get()), MessageInbox::Fill::kClosed);
}

TEST(UsableCpus, FollowTheAffinityMask) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(usable_cpu_count(), CPU_COUNT(&all));
    // Looks for the lowest CPU in the mask, as CPU 0 need not be among those this process may use.
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(usable_cpu_count(), 1);
    // Gives the full mask back, as tests that run later in this process would otherwise be held to
    // one CPU.
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}

}  // namespace
}  // namespace amplora::cli
