#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "amplora/amplora.h"
#include "log_recorder.h"
#include "media_buffers.h"
#include "scripted_codec.h"

using amplora_test::LogLine;
using amplora_test::P;

namespace {

const LogLine kByteOrderLine{6, "Amplora", "jni_amplora_20130429_ver1.9 : Littile Endian\n"};

class AnalysisDriver : public ::testing::Test {
protected:
    void SetUp() override {
        scripted::reset();
        amplora_test::clear_log();
    }

    // The second line the driver logs: where it sent the path, or why it refused it.
    static LogLine dispatch_of(std::string path) {
        std::vector<char> buffer(path.begin(), path.end());
        buffer.push_back('\0');
        amplora_test::clear_log();
        EXPECT_EQ(vedur_autovolume_from_pcm(buffer.data(), 200), 0) << path;
        EXPECT_EQ(std::string(buffer.data()), path) << "the caller's string stays intact";
        const std::vector<LogLine> log = amplora_test::recorded_log();
        EXPECT_GE(log.size(), 2u) << path;
        if (log.size() < 2) return {};
        EXPECT_EQ(log[0], kByteOrderLine) << "the byte-order line comes first: " << path;
        return log[1];
    }
};

TEST_F(AnalysisDriver, DispatchesOnTheLastThreeCharacters) {
    const LogLine mp3{4, "Amplora", P("Amplora process : mp3 format\n")};
    const LogLine aac{4, "Amplora", P("Amplora process : aac format\n")};
    const LogLine flac{4, "Amplora", P("Amplora process : flac format\n")};
    const LogLine wma{4, "Amplora", P("Amplora process : wma format\n")};
    const LogLine too_short{6, "Amplora", P("@ incorrect file path.\n")};
    const LogLine unsupported{6, "Amplora", P("@ not supported format\n")};
    const std::string missing = "/nonexistent-amplora-dir/";
    struct Case {
        std::string path;
        LogLine reached;
    } cases[] = {
        {"abc", too_short},
        {"lac", too_short},
        {"", too_short},
        {".mp3", mp3},
        {missing + "x.MP3", mp3},
        {missing + "x.Mp3", mp3},
        {missing + "xmp3", mp3},
        {missing + "a.aac", aac},
        {missing + "a.FLAC", flac},
        {missing + "flac", flac},
        {missing + "a.WmA", wma},
        {missing + "song.m4a", unsupported},
        {missing + "song.ogg", unsupported},
        {missing + "song.wav", unsupported},
        {missing + "song.wmv", unsupported},
        {"a.ac", unsupported},
        {missing + "a.mp3 ", unsupported},
        {missing + "a.mp\xC3\xA9", unsupported},
        {missing + "a.MP\xB3", unsupported},
    };
    for (const Case &c : cases) EXPECT_EQ(dispatch_of(c.path), c.reached) << c.path;
}

TEST_F(AnalysisDriver, NullPathIsRefusedLikeAShortOne) {
    EXPECT_EQ(vedur_autovolume_from_pcm(nullptr, 200), 0);
    EXPECT_EQ(amplora_test::recorded_log(),
              (std::vector<LogLine>{kByteOrderLine, {6, "Amplora", P("@ incorrect file path.\n")}}));
}

TEST_F(AnalysisDriver, IntervalValueHasNoEffect) {
    char path[] = "/nonexistent-amplora-dir/song.mp3";
    std::vector<std::vector<LogLine>> logs;
    for (int interval : {0, 200, -5}) {
        amplora_test::clear_log();
        EXPECT_EQ(vedur_autovolume_from_pcm(path, interval), 0);
        logs.push_back(amplora_test::recorded_log());
    }
    EXPECT_EQ(logs[0], logs[1]);
    EXPECT_EQ(logs[1], logs[2]);
}

}  // namespace
