// Many threads calling the guarded analysis at once, on real files through the FFmpeg codec
// libraries: the road of the JNI method AmploraEXE, less the JNI string. Run under
// ThreadSanitizer too (AMPLORA_TSAN), where any data race fails the run.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "amplora/amplora.h"
#include "guarded_analysis.h"
#include "log_recorder.h"
#include "media_buffers.h"
#include "temp_file.h"

using amplora::test::P;

namespace {

// Keeps only a reference to the path, so the string must outlive this object. guarded_analysis_of
// meets this by using the source within a single call.
class FixturePath final : public amplora::PathSource {
public:
    explicit FixturePath(const std::string &path) : path_(path) {}
    bool present() const override { return true; }
    char *copy() override { return strdup(path_.c_str()); }

private:
    const std::string &path_;
};

int guarded_analysis_of(const std::string &path) {
    FixturePath source(path);
    return amplora::run_guarded_analysis(source, vedur_autovolume_from_pcm);
}

TEST(GuardStress, OverlappingCallsGetTheSoloFigureOrARefusal) {
    constexpr int kThreads = 8;
    constexpr int kCallsPerThread = 50;
    std::vector<std::string> songs;
    for (const char *name : {"sine30_cbr128_stereo.mp3", "sine30_stereo.aac",
                             "sine30_stereo_16.flac", "sine30_stereo_v2.wma"}) {
        songs.push_back(amplora::test::fixture(name));
    }
    amplora::start_decoder_libraries();
    // Each song's figure when it has the library to itself.
    std::map<std::string, int> solo;
    // These calls run one after another before any thread exists. Requiring positive figures lets
    // the threads read a 0 as a refusal.
    for (const std::string &song : songs) {
        solo[song] = guarded_analysis_of(song);
        ASSERT_GT(solo[song], 0) << song;
    }
    // Drops the solo runs' lines, which would otherwise be counted with the threads' own below.
    amplora::test::clear_log();

    std::atomic<int> admitted{0}, refused{0}, wrong{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        // Each thread spins until `go` is set, so early threads do not finish before the later
        // ones exist.
        threads.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < kCallsPerThread; ++i) {
                // The offset by `t` spreads the songs: at i = 0, threads 0 to 3 take songs 0 to 3
                // and thread 4 takes song 0 again. State leaking between different songs can then
                // show up as a wrong figure.
                const std::string &song = songs[static_cast<size_t>(t + i) % songs.size()];
                const int figure = guarded_analysis_of(song);
                if (figure == 0) {
                    ++refused;
                } else {
                    ++admitted;
                    // at() only looks up, so the threads can share the map without a lock.
                    if (figure != solo.at(song)) ++wrong;
                }
            }
        });
    }
    go = true;
    for (std::thread &thread : threads) thread.join();
    amplora::stop_decoder_libraries();

    EXPECT_EQ(admitted + refused, kThreads * kCallsPerThread);
    EXPECT_EQ(wrong.load(), 0) << "an analysis saw another's state";
    EXPECT_GT(admitted.load(), 0);
    // Without one refusal the run would have shown nothing about overlapping calls.
    EXPECT_GT(refused.load(), 0) << "the calls did not overlap";
    // The log must agree with the returned figures: one success line for each admitted call, and
    // below, one refusal line for each refused call.
    EXPECT_EQ(amplora::test::count_log(P("return success\n")), admitted.load());
    int refusal_lines = 0;
    for (const std::string &text : amplora::test::recorded_texts()) {
        // Matches only the start of the text, because what follows "repeat = " is not fixed here.
        if (text.rfind(P("@ do not execute AmploraEXE(), repeat = "), 0) == 0) ++refusal_lines;
    }
    EXPECT_EQ(refusal_lines, refused.load());
    EXPECT_EQ(amplora::guard_value(), 1) << "idle once every call has returned";
    EXPECT_EQ(audb.a[0], nullptr) << "the last admitted call released the decoded-audio buffer";
}

}  // namespace
