// What holds at one width only, checked at the width this build runs at: the suites run as the
// host's 64-bit build, as the device's 32-bit x86 build (cmake/i386-linux.cmake), and on 64-bit
// and 32-bit ARM (cmake/aarch64-linux-gnu.cmake, cmake/arm-linux-gnueabihf.cmake). The layouts
// are checked as the file compiles; the trace lines as the pipelines run.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "amplora/amplora.h"
#include "codec/scmn_audb.h"
#include "codec/scmn_bitb.h"
#include "codec/scmn_mfal.h"
#include "log_recorder.h"
#include "media_buffers.h"
#include "mp3_builder.h"
#include "scripted_codec.h"
#include "temp_file.h"

namespace {

constexpr bool kDeviceWidth = sizeof(void *) == 4;
static_assert(sizeof(void *) == 4 || sizeof(void *) == 8);

// The records' sizes and offsets: 32-bit x86 and armeabi-v7a (4-byte long and pointers), 64-bit
// Linux (x86 and ARM) on the host. Each build checks its own width as it compiles.
constexpr size_t at_width(size_t device, size_t host) { return kDeviceWidth ? device : host; }
static_assert(sizeof(long) == at_width(4, 8));
static_assert(sizeof(decltype(Get32Bit(nullptr))) == at_width(4, 8), "Get32Bit's unsigned long");
static_assert(sizeof(SCMN_BITB) == at_width(88, 96));
static_assert(offsetof(SCMN_BITB, pddr) == at_width(4, 8));
static_assert(offsetof(SCMN_BITB, size) == at_width(8, 16));
static_assert(offsetof(SCMN_BITB, err) == at_width(12, 20));
static_assert(offsetof(SCMN_BITB, mt) == at_width(16, 24));
static_assert(offsetof(SCMN_BITB, __dummy0) == at_width(20, 28));
static_assert(offsetof(SCMN_BITB, data) == at_width(24, 32));
static_assert(sizeof(SCMN_AUDB) == at_width(208, 272));
static_assert(offsetof(SCMN_AUDB, b) == 32);
static_assert(offsetof(SCMN_AUDB, a) == 64);
static_assert(offsetof(SCMN_AUDB, p) == at_width(96, 128));
static_assert(offsetof(SCMN_AUDB, nch) == at_width(128, 192));
static_assert(offsetof(SCMN_AUDB, bits) == at_width(132, 196));
static_assert(offsetof(SCMN_AUDB, hz) == at_width(136, 200));
static_assert(offsetof(SCMN_AUDB, cmt) == at_width(140, 204));
static_assert(offsetof(SCMN_AUDB, data) == at_width(144, 208));
static_assert(sizeof(SCMN_MFAL) == at_width(68, 120));
static_assert(offsetof(SCMN_MFAL, close) == at_width(4, 8));
static_assert(offsetof(SCMN_MFAL, getsize) == at_width(28, 56));
static_assert(offsetof(SCMN_MFAL, ioctl) == at_width(32, 64));
static_assert(offsetof(SCMN_MFAL, ndata) == at_width(36, 72));
static_assert(offsetof(SCMN_MFAL, pdata) == at_width(52, 88));

// The device computes doubles in SSE registers; the x87 unit's 80-bit intermediates would
// change the last bit of sums such as the gain smoothing's.
static_assert(FLT_EVAL_METHOD == 0, "doubles are computed at their own precision");

// One run of a pipeline with a sampled decode, on a file of this content and extension.
struct DecodeRun {
    const char *decode;  // the decode function, as the trace line names it
    const char *handle;  // the handle's name in the trace line
    const char *suffix;
    amplora::test::Bytes content;
    std::function<void()> arrange;
};

void one_decode(amplora::scripted::DecoderScript &decoder) {
    amplora::scripted::DecodeStep step;
    step.samples = {0, 40 * 128, -5};
    decoder.steps = {step};
}

void eleven_seconds(amplora::scripted::DemuxScript &demux) {
    demux.duration = int64_t{11} * 10000000;
}

// The decode trace line shows the handle as an int: on the device the whole pointer, on a
// 64-bit host its low 32 bits.
TEST(DeviceWidth, DecodeLinesPrintTheHandleAsAnInt) {
    const DecodeRun runs[] = {
        {"smp123d_decode", "smp123d", ".mp3", amplora::test::mp3_frames({}, 400),
         [] { one_decode(amplora::scripted::mp3); }},
        {"saacd_decode",
         "saacd",
         ".aac",
         {},
         [] {
             eleven_seconds(amplora::scripted::aacf);
             one_decode(amplora::scripted::aac);
         }},
        {"sflacd_decode",
         "sflacd",
         ".flac",
         {},
         [] {
             eleven_seconds(amplora::scripted::flacf);
             one_decode(amplora::scripted::flac);
         }},
        {"swmad_decode",
         "swmad",
         ".wma",
         {},
         [] {
             eleven_seconds(amplora::scripted::wmf);
             amplora::scripted::wmf.codec_data = {0x00, 0x08, 0x00, 0x00, 0x01, 0x00};
             one_decode(amplora::scripted::wma);
         }},
    };
    std::vector<unsigned char> decoded(SCMN_AUDB_CAPACITY);
    unsigned char *const saved_audio = audb.a[0];
    audb.a[0] = decoded.data();
    for (const DecodeRun &run : runs) {
        amplora::scripted::reset();
        amplora::test::clear_log();
        run.arrange();
        amplora::test::TempFile file(run.content, run.suffix);
        vedur_autovolume_from_pcm(file.c_path(), 200);

        const std::vector<amplora::scripted::Call> decodes =
            amplora::scripted::calls_named(run.decode);
        ASSERT_FALSE(decodes.empty()) << run.decode;
        const auto handle_bits = reinterpret_cast<uintptr_t>(decodes.front().handle);
        const std::regex line(std::string("omplete to call ") + run.decode +
                              ", &ret = 0x[0-9a-f]+, ret = 0, " + run.handle +
                              " = (-?[0-9]+), bitb\\.addr = 0x[0-9a-f]+, ");
        std::vector<std::string> printed;
        for (const std::string &text : amplora::test::recorded_texts()) {
            std::smatch found;
            if (std::regex_search(text, found, line)) printed.push_back(found[1]);
        }
        ASSERT_FALSE(printed.empty()) << run.decode;
        for (const std::string &shown : printed) {
            const long long value = std::stoll(shown);
            ASSERT_GE(value, INT32_MIN) << run.decode;
            ASSERT_LE(value, INT32_MAX) << run.decode;
            const auto low_bits = static_cast<uint32_t>(static_cast<int32_t>(value));
            if (kDeviceWidth) {
                EXPECT_EQ(uintptr_t{low_bits}, handle_bits) << run.decode << ": the whole handle";
            } else {
                EXPECT_EQ(low_bits, static_cast<uint32_t>(handle_bits)) << run.decode;
            }
        }
        EXPECT_EQ(amplora::scripted::live_handles(), 0) << run.decode;
    }
    audb.a[0] = saved_audio;
}

}  // namespace
