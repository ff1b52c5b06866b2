/*
 * Checks the guard that admits one analysis at a time, the shared buffer audb.a[0] it manages, and
 * the starting and stopping of the decoder libraries. A guard value of 1 means idle and 0 busy. A
 * call that finds it busy is refused with result 0, and the fourth refusal opens the guard again
 * even if an analysis is still running. A call admitted that way must wait for the running one
 * before it touches shared state. Tests hold analyses at gates on other threads to produce these
 * overlaps, and SetUp resets the globals between tests.
 */
#include "guarded_analysis.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "log_recorder.h"
#include "media_buffers.h"
#include "scripted_codec.h"

using amplora::test::P;
using ::testing::ElementsAre;

namespace {

// Stands in for the caller's file name and can fail in two ways: a null path is reported as not
// present, while copy_fails makes a present path yield no copy. The path is only pointed to, so
// the string must outlive the object. A successful copy comes from strdup and has to be released
// with free.
class TestPath final : public amplora::PathSource {
public:
    explicit TestPath(const char *path, bool copy_fails = false)
        : path_(path), copy_fails_(copy_fails) {}
    bool present() const override { return path_ != nullptr; }
    char *copy() override { return copy_fails_ ? nullptr : strdup(path_); }

private:
    const char *path_;
    bool copy_fails_;
};

// An analysis that stays inside until the test lets it go, and notes whether two analyses
// ever overlapped or the shared buffer changed under one of them.
struct HeldAnalysis {
    // The state is static because run() receives nothing but the path and a number. It is shared
    // by every held analysis, so arm() has to reset it before each use.
    static inline std::atomic<int> inside{0};
    static inline std::atomic<bool> overlapped{false};
    static inline std::atomic<bool> buffer_changed{false};
    static inline std::atomic<int> entered{0};
    static inline std::promise<void> *release = nullptr;
    static inline std::shared_future<void> released;

    // No analysis may still be inside when this is called, since it replaces the future that run()
    // waits on.
    static void arm() {
        inside = 0;
        overlapped = false;
        buffer_changed = false;
        entered = 0;
        // The promise is static so that the pointer kept in release stays valid after arm()
        // returns.
        static std::promise<void> gate;
        gate = std::promise<void>();
        release = &gate;
        released = gate.get_future().share();
    }

    static int run(char *, int) {
        // fetch_add returns the count before the addition, so anything but 0 means another
        // analysis is already inside.
        if (inside.fetch_add(1) != 0) overlapped = true;
        unsigned char *const buffer = audb.a[0];
        // The buffer address is noted before entered goes up. A test that sees entered reach 1
        // therefore knows the address has been taken and that later changes will be noticed.
        const int me = entered.fetch_add(1);
        if (me == 0) released.wait();  // only the first analysis is held
        if (audb.a[0] != buffer) buffer_changed = true;
        inside.fetch_sub(1);
        return 42;
    }
};

int quick_analysis(char *, int) { return 7; }
int failing_analysis(char *, int) { return 0; }

class GuardedAnalysis : public ::testing::Test {
protected:
    // These globals outlive a test, so a guard left busy or a refusal count left above 0 would
    // alter the next one.
    void SetUp() override {
        checkCompleteLib = 1;
        repeatVariable = 0;
        initSwitch = 0;
        amplora::scripted::reset();
        amplora::test::clear_log();
    }
    // A call whose path is missing leaves its buffer allocated, so it is released here. The
    // pointer is cleared because the next admitted call would otherwise free the same memory
    // again.
    void TearDown() override {
        std::free(audb.a[0]);
        audb.a[0] = nullptr;
    }

    static int call(const char *path, amplora::Analysis analysis = quick_analysis) {
        TestPath source(path);
        return amplora::run_guarded_analysis(source, analysis);
    }

    // Polls about once a millisecond, up to 2000 times, and then fails. ASSERT_TRUE requires a
    // function returning void and leaves only this helper, so the calling test carries on after a
    // timeout.
    static void wait_until(const std::function<bool()> &condition) {
        for (int i = 0; i < 2000 && !condition(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(condition());
    }

    // Starts an analysis that holds the guard until release_held() is called.
    std::future<int> start_held() {
        // Arming comes first, because the new thread may reach the gate at once. Returning only
        // after the analysis has entered guarantees that the guard is busy and the buffer exists.
        // Keep the returned future until release_held() has been called: the destructor of a
        // future from std::async waits for its task, which would never end.
        HeldAnalysis::arm();
        auto held =
            std::async(std::launch::async, [] { return call("held.mp3", HeldAnalysis::run); });
        wait_until([] { return HeldAnalysis::entered.load() == 1; });
        return held;
    }
    // Call this once for each arming, as a promise throws when it is set a second time.
    static void release_held() { HeldAnalysis::release->set_value(); }

    static std::vector<std::string> refusal_lines() {
        std::vector<std::string> refusals;
        for (const std::string &text : amplora::test::recorded_texts()) {
            if (text.find("@ do not execute AmploraEXE()") != std::string::npos)
                refusals.push_back(text);
        }
        return refusals;
    }
};

// The complete log fixes the order: the buffer is made before the path is copied, and the copy is
// freed before the buffer. The first line prints checkCompleteLib = 1, the idle value the call
// found on entry.
TEST_F(GuardedAnalysis, AdmittedCallLogsItsStepsAndReleasesEverything) {
    EXPECT_EQ(call("song.mp3"), 7);
    EXPECT_EQ(amplora::guard_value(), 1);
    EXPECT_EQ(audb.a[0], nullptr);
    const std::vector<amplora::test::LogLine> expected = {
        {4, "Amplora", P("execute AmploraEXE(), checkCompleteLib = 1\n")},
        {4, "Amplora", P("mp3,aac,flac,wma common decoder buffer created.\n")},
        {4, "Amplora", P("complete strdup process.\n")},
        {4, "Amplora", P("complete vedur_autovolume_from_pcm process\n")},
        {4, "Amplora", P("before free Cfilename\n")},
        {4, "Amplora", P("complete to free Cfilename\n")},
        {4, "Amplora", P("complete to Cfilename = 0\n")},
        {4, "Amplora", P("return success\n")},
        {4, "Amplora", P("before free audb.a[0]\n")},
        {4, "Amplora", P("complete to free audb.a[0]\n")},
        {4, "Amplora", P("complete to audb.a[0] = 0\n")},
    };
    EXPECT_EQ(amplora::test::recorded_log(), expected);
}

// An analysis reports failure by returning 0. The path copy is freed all the same.
TEST_F(GuardedAnalysis, ZeroResultIsReportedAsFailure) {
    EXPECT_EQ(call("abc", failing_analysis), 0);
    EXPECT_EQ(amplora::test::count_log(P("@ return fail\n")), 1);
    EXPECT_EQ(amplora::test::count_log(P("before free Cfilename\n")), 1);
}

TEST_F(GuardedAnalysis, MissingPathKeepsTheNewBufferUntilTheNextAdmittedCall) {
    struct Case {
        const char *what;
        const char *path;
        bool copy_fails;
        const char *message;
    } cases[] = {
        {"null string", nullptr, false, "@ filename is null.\n"},
        {"copy not made", "song.mp3", true, "@ Cfilename is null.\n"},
    };
    // Both rows give up after the buffer has been made but before the analysis runs. The guard is
    // idle again, the buffer stays allocated, and there is no path copy to free.
    for (const Case &c : cases) {
        amplora::test::clear_log();
        TestPath source(c.path, c.copy_fails);
        EXPECT_EQ(amplora::run_guarded_analysis(source, quick_analysis), 0) << c.what;
        EXPECT_EQ(amplora::guard_value(), 1) << c.what;
        EXPECT_NE(audb.a[0], nullptr) << c.what;
        EXPECT_EQ(amplora::test::count_log(P(c.message)), 1) << c.what;
        EXPECT_EQ(amplora::test::count_log(P("before free Cfilename\n")), 0) << c.what;

        amplora::test::clear_log();
        EXPECT_EQ(call("next.mp3"), 7);
        // The buffer left over from the failed call is freed early in the next admitted call,
        // before its own is made, so it does not leak.
        EXPECT_EQ(amplora::test::find_log(P("before free audb.a[0]\n")), 1) << "replaced first";
    }
}

TEST_F(GuardedAnalysis, FourthRefusalReopensTheGuard) {
    std::future<int> held = start_held();
    // The counter reads 1, 2, 3 and then wraps to 0. That fourth refusal sets the guard back to 1
    // while the held analysis is still inside.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(call("refused.mp3"), 0);
    EXPECT_THAT(refusal_lines(), ElementsAre(P("@ do not execute AmploraEXE(), repeat = 1\n"),
                                             P("@ do not execute AmploraEXE(), repeat = 2\n"),
                                             P("@ do not execute AmploraEXE(), repeat = 3\n"),
                                             P("@ do not execute AmploraEXE(), repeat = 0\n")));
    EXPECT_EQ(amplora::guard_value(), 1);
    // The fifth call is admitted; it waits for the held analysis before touching anything.
    auto fifth =
        std::async(std::launch::async, [] { return call("fifth.mp3", HeldAnalysis::run); });
    // The guard turning 0 shows that the fifth call has been admitted. Releasing the first
    // analysis earlier could let it finish before the fifth arrives, and nothing would have had to
    // wait.
    wait_until([] { return amplora::guard_value() == 0; });
    release_held();
    EXPECT_EQ(held.get(), 42);
    EXPECT_EQ(fifth.get(), 42);
    EXPECT_FALSE(HeldAnalysis::overlapped);
    EXPECT_FALSE(HeldAnalysis::buffer_changed);
}

TEST_F(GuardedAnalysis, RefusalCountSurvivesAdmittedCalls) {
    std::future<int> held = start_held();
    EXPECT_EQ(call("refused.mp3"), 0);
    release_held();
    held.get();
    // The earlier refusal left the count at 1, and this complete, successful call does not change
    // it.
    EXPECT_EQ(call("admitted.mp3"), 7);
    EXPECT_EQ(repeatVariable, 1) << "an admitted call does not reset the count";

    held = start_held();
    // Continuing from 1, three refusals are enough to reach 2, 3 and the wrap to 0. The log is not
    // cleared in between, so the list below also holds the line of the first refusal.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(call("refused.mp3"), 0);
    EXPECT_THAT(refusal_lines(), ElementsAre(P("@ do not execute AmploraEXE(), repeat = 1\n"),
                                             P("@ do not execute AmploraEXE(), repeat = 2\n"),
                                             P("@ do not execute AmploraEXE(), repeat = 3\n"),
                                             P("@ do not execute AmploraEXE(), repeat = 0\n")));
    EXPECT_EQ(amplora::guard_value(), 1);
    release_held();
    held.get();
}

TEST_F(GuardedAnalysis, ReopenedGuardNeverLetsTwoAnalysesOverlap) {
    std::future<int> held = start_held();
    // Taken while the first analysis is held, so it is the address that must still be there after
    // the second call has been admitted.
    unsigned char *const held_buffer = audb.a[0];
    for (int i = 0; i < 4; ++i) call("refused.mp3");
    // Admitted by the re-opened guard while the first analysis still runs.
    auto second =
        std::async(std::launch::async, [] { return call("second.mp3", HeldAnalysis::run); });
    wait_until([] { return amplora::guard_value() == 0; });  // admitted, now at the shared state
    // Gives the second call time to break in if nothing stops it. The length of the sleep cannot
    // make a correct run fail, since the second call stays blocked until release_held().
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(HeldAnalysis::entered.load(), 1) << "the second analysis must wait";
    EXPECT_EQ(audb.a[0], held_buffer) << "the shared buffer is left alone meanwhile";
    release_held();
    EXPECT_EQ(held.get(), 42);
    EXPECT_EQ(second.get(), 42);
    EXPECT_FALSE(HeldAnalysis::overlapped);
    EXPECT_FALSE(HeldAnalysis::buffer_changed);
}

// Each analysis waits at its own gate, in the order the analyses start.
struct GatedAnalyses {
    // There are two gates, so at most two analyses may use run() after each arm(); a third would
    // index past the end of opened. Unlike HeldAnalysis, the second analysis is held as well,
    // which lets a test look at the guard between the two endings.
    static inline std::promise<void> gates[2];
    static inline std::shared_future<void> opened[2];
    static inline std::atomic<int> started{0};
    static void arm() {
        started = 0;
        for (int i = 0; i < 2; ++i) {
            gates[i] = std::promise<void>();
            opened[i] = gates[i].get_future().share();
        }
    }
    static int run(char *, int) {
        // The counter goes up before the wait, so a test that sees it change knows which gate the
        // analysis is waiting at.
        opened[started.fetch_add(1)].wait();
        return 11;
    }
};

TEST_F(GuardedAnalysis, CallAdmittedByTheReopenedGuardKeepsItBusyUntilItEnds) {
    GatedAnalyses::arm();
    auto first =
        std::async(std::launch::async, [] { return call("first.mp3", GatedAnalyses::run); });
    wait_until([] { return GatedAnalyses::started.load() == 1; });
    for (int i = 0; i < 4; ++i) call("refused.mp3");
    auto second =
        std::async(std::launch::async, [] { return call("second.mp3", GatedAnalyses::run); });
    wait_until([] { return amplora::guard_value() == 0; });

    // Ending the first analysis must not mark the guard idle, because the second call was admitted
    // in the meantime and now owns it.
    GatedAnalyses::gates[0].set_value();
    EXPECT_EQ(first.get(), 11);
    wait_until([] { return GatedAnalyses::started.load() == 2; });
    EXPECT_EQ(amplora::guard_value(), 0) << "the second analysis still runs";
    // The earlier round also logged a line with repeat = 1, which would spoil the count below.
    amplora::test::clear_log();
    // This runs on the test's own thread. If the call were queued behind the second analysis it
    // would never return, because gate 1 is opened only afterwards. Its refusal is number 1 again
    // since the fourth one wrapped the count to 0.
    EXPECT_EQ(call("third.mp3", quick_analysis), 0) << "refused, not queued";
    EXPECT_EQ(amplora::test::count_log(P("@ do not execute AmploraEXE(), repeat = 1\n")), 1);

    GatedAnalyses::gates[1].set_value();
    EXPECT_EQ(second.get(), 11);
    EXPECT_EQ(amplora::guard_value(), 1);
    EXPECT_EQ(call("fourth.mp3", quick_analysis), 7);
}

TEST_F(GuardedAnalysis, SimultaneousCallsAreNeverBothAdmitted) {
    std::atomic<int> admitted{0};
    // These are static so that the lambda can use them without a capture; only a lambda without
    // captures converts to a plain function pointer. Static values survive the test body, so they
    // are reset for a repeated run.
    static std::atomic<int> running{0};
    static std::atomic<bool> overlap{false};
    running = 0;
    overlap = false;
    auto slow = [](char *, int) {
        if (running.fetch_add(1) != 0) overlap = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        running.fetch_sub(1);
        return 5;
    };
    std::vector<std::thread> threads;
    threads.reserve(8);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            // The 160 calls also collect refusals that open the guard again, so admitted calls may
            // queue behind a running one. How many are admitted depends on scheduling, and the
            // test asks only for at least one.
            for (int i = 0; i < 20; ++i) admitted += call("race.mp3", slow) == 5 ? 1 : 0;
        });
    }
    for (std::thread &thread : threads) thread.join();
    EXPECT_FALSE(overlap);
    EXPECT_GT(admitted.load(), 0);
    EXPECT_EQ(amplora::guard_value(), 1);
}

// A second start or stop returns 0 too but only logs a notice: the scripted calls show each
// library started and stopped once. Stopping follows the same order as starting, not the reverse.
// The messages are compared letter for letter, spelling and spacing included.
TEST_F(GuardedAnalysis, InitAndReleaseStartAndStopTheLibrariesOnce) {
    EXPECT_EQ(amplora::start_decoder_libraries(), 0);
    EXPECT_EQ(amplora::start_decoder_libraries(), 0);
    EXPECT_EQ(amplora::stop_decoder_libraries(), 0);
    EXPECT_EQ(amplora::stop_decoder_libraries(), 0);
    EXPECT_THAT(amplora::scripted::call_names(),
                ElementsAre("smp123_init", "saac_init", "sflac_init", "swma_init", "smp123_deinit",
                            "saac_deinit", "sflac_deinit", "swma_deinit"));
    EXPECT_THAT(
        amplora::test::recorded_texts(),
        ElementsAre(P("start to initialize amplora lib.\n"), P("init mp3  decoder : 0\n"),
                    P("init aac  decoder : 0\n"), P("init flac decoder : 0\n"),
                    P("init wma  decoder : 0\n"), P("success process of AmploraInit.\n"),
                    P("start to initialize amplora lib.\n"),
                    P("@ do not operate AmploraInit function... Maybe you aleady execute "
                      "AmploraInit function.\n"),
                    P("success process of AmploraInit.\n"), P("deinit mp3  decoder.\n"),
                    P("deinit aac  decoder.\n"), P("deinit flac decoder.\n"),
                    P("deinit wma  decoder.\n"), P("success process of AmploraRelease.\n"),
                    P("@ do not operate AmploraRelease function... you must execute AmploraInit "
                      "function before AmploraRelease function.\n"),
                    P("success process of AmploraRelease.\n")));
}

TEST_F(GuardedAnalysis, InitForcesTheGuardIdle) {
    // Setting 0 by hand imitates a guard left busy. Both starting and stopping the libraries must
    // put it back to 1, so each is checked from a busy state.
    checkCompleteLib = 0;
    amplora::start_decoder_libraries();
    EXPECT_EQ(amplora::guard_value(), 1);
    checkCompleteLib = 0;
    amplora::stop_decoder_libraries();
    EXPECT_EQ(amplora::guard_value(), 1);
}

}  // namespace
