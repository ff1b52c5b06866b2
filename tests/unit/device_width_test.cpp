// What holds at one width only, checked at the width this build runs at: the suites run as the
// host's 64-bit build and again as the device's 32-bit x86 build (cmake/i386-linux.cmake), and
// on 64-bit and 32-bit ARM (cmake/aarch64-linux-gnu.cmake, cmake/arm-linux-gnueabihf.cmake).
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

TEST(DeviceWidth, RecordsHaveTheSizesAndOffsetsOfTheWidthRunAt) {
    static_assert(sizeof(void *) == 4 || sizeof(void *) == 8);
    struct Case {
        const char *what;
        size_t actual;
        size_t device;  // 32-bit x86 and armeabi-v7a: 4-byte long and pointers
        size_t host;    // 64-bit Linux, x86 and ARM
    } cases[] = {
        {"sizeof(long)", sizeof(long), 4, 8},
        {"sizeof(unsigned long), Get32Bit's result", sizeof(decltype(Get32Bit(nullptr))), 4, 8},
        {"sizeof(SCMN_BITB)", sizeof(SCMN_BITB), 88, 96},
        {"SCMN_BITB.pddr", offsetof(SCMN_BITB, pddr), 4, 8},
        {"SCMN_BITB.size", offsetof(SCMN_BITB, size), 8, 16},
        {"SCMN_BITB.err", offsetof(SCMN_BITB, err), 12, 20},
        {"SCMN_BITB.mt", offsetof(SCMN_BITB, mt), 16, 24},
        {"SCMN_BITB.__dummy0", offsetof(SCMN_BITB, __dummy0), 20, 28},
        {"SCMN_BITB.data", offsetof(SCMN_BITB, data), 24, 32},
        {"sizeof(SCMN_AUDB)", sizeof(SCMN_AUDB), 208, 272},
        {"SCMN_AUDB.b", offsetof(SCMN_AUDB, b), 32, 32},
        {"SCMN_AUDB.a", offsetof(SCMN_AUDB, a), 64, 64},
        {"SCMN_AUDB.p", offsetof(SCMN_AUDB, p), 96, 128},
        {"SCMN_AUDB.nch", offsetof(SCMN_AUDB, nch), 128, 192},
        {"SCMN_AUDB.bits", offsetof(SCMN_AUDB, bits), 132, 196},
        {"SCMN_AUDB.hz", offsetof(SCMN_AUDB, hz), 136, 200},
        {"SCMN_AUDB.cmt", offsetof(SCMN_AUDB, cmt), 140, 204},
        {"SCMN_AUDB.data", offsetof(SCMN_AUDB, data), 144, 208},
        {"sizeof(SCMN_MFAL)", sizeof(SCMN_MFAL), 68, 120},
        {"SCMN_MFAL.close", offsetof(SCMN_MFAL, close), 4, 8},
        {"SCMN_MFAL.getsize", offsetof(SCMN_MFAL, getsize), 28, 56},
        {"SCMN_MFAL.ioctl", offsetof(SCMN_MFAL, ioctl), 32, 64},
        {"SCMN_MFAL.ndata", offsetof(SCMN_MFAL, ndata), 36, 72},
        {"SCMN_MFAL.pdata", offsetof(SCMN_MFAL, pdata), 52, 88},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.actual, kDeviceWidth ? c.device : c.host)
            << c.what << (kDeviceWidth ? " on 32-bit" : " on 64-bit");
    }
}

// The device computes doubles in SSE registers; the x87 unit's 80-bit intermediates would
// change the last bit of sums such as the gain smoothing's.
TEST(DeviceWidth, DoublesAreComputedAtTheirOwnPrecision) { EXPECT_EQ(FLT_EVAL_METHOD, 0); }

// One run of a pipeline with a sampled decode, on a file of this content and extension.
struct DecodeRun {
    const char *decode;  // the decode function, as the trace line names it
    const char *handle;  // the handle's name in the trace line
    const char *suffix;
    amplora_test::Bytes content;
    std::function<void()> arrange;
};

void one_decode(scripted::DecoderScript &decoder) {
    scripted::DecodeStep step;
    step.samples = {0, 40 * 128, -5};
    decoder.steps = {step};
}

void eleven_seconds(scripted::DemuxScript &demux) { demux.duration = int64_t{11} * 10000000; }

// The decode trace line shows the handle as an int: on the device the whole pointer, on a
// 64-bit host its low 32 bits.
TEST(DeviceWidth, DecodeLinesPrintTheHandleAsAnInt) {
    const DecodeRun runs[] = {
        {"smp123d_decode", "smp123d", ".mp3", amplora_test::mp3_frames({}, 400),
         [] { one_decode(scripted::mp3); }},
        {"saacd_decode",
         "saacd",
         ".aac",
         {},
         [] {
             eleven_seconds(scripted::aacf);
             one_decode(scripted::aac);
         }},
        {"sflacd_decode",
         "sflacd",
         ".flac",
         {},
         [] {
             eleven_seconds(scripted::flacf);
             one_decode(scripted::flac);
         }},
        {"swmad_decode",
         "swmad",
         ".wma",
         {},
         [] {
             eleven_seconds(scripted::wmf);
             scripted::wmf.codec_data = {0x00, 0x08, 0x00, 0x00, 0x01, 0x00};
             one_decode(scripted::wma);
         }},
    };
    std::vector<unsigned char> decoded(SCMN_AUDB_CAPACITY);
    unsigned char *const saved_audio = audb.a[0];
    audb.a[0] = decoded.data();
    for (const DecodeRun &run : runs) {
        scripted::reset();
        amplora_test::clear_log();
        run.arrange();
        amplora_test::TempFile file(run.content, run.suffix);
        vedur_autovolume_from_pcm(file.c_path(), 200);

        const std::vector<scripted::Call> decodes = scripted::calls_named(run.decode);
        ASSERT_FALSE(decodes.empty()) << run.decode;
        const auto handle_bits = reinterpret_cast<uintptr_t>(decodes.front().handle);
        const std::regex line(std::string("omplete to call ") + run.decode +
                              ", &ret = 0x[0-9a-f]+, ret = 0, " + run.handle +
                              " = (-?[0-9]+), bitb\\.addr = 0x[0-9a-f]+, ");
        std::vector<std::string> printed;
        for (const std::string &text : amplora_test::recorded_texts()) {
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
        EXPECT_EQ(scripted::live_handles(), 0) << run.decode;
    }
    audb.a[0] = saved_audio;
}

}  // namespace
