/*
 * Checks Get16Bit and Get32Bit on byte tables, lowest byte first, and on a null buffer, where they
 * return 0 and log one line each.
 */
#include <gtest/gtest.h>

#include <vector>

#include "amplora/amplora.h"
#include "log_recorder.h"

namespace {

// Each case holds exactly the bytes read, so a read past them is caught by the sanitizers.
TEST(LittleEndianReaders, Get16BitReadsTwoBytesLowFirst) {
    // Bytes of 0x80 and above show up sign extension: 0x80 read as a signed char would be -128 and
    // spoil 0x0180.
    const std::pair<std::vector<unsigned char>, unsigned> cases[] = {
        {{0x80, 0x01}, 0x0180},
        {{0x34, 0x12}, 0x1234},
        {{0x00, 0x00}, 0},
        {{0xFF, 0xFF}, 0xFFFF},
    };
    for (auto [bytes, value] : cases) EXPECT_EQ(Get16Bit(bytes.data()), value);
}

TEST(LittleEndianReaders, Get32BitReadsFourBytesLowFirst) {
    const std::pair<std::vector<unsigned char>, unsigned long> cases[] = {
        {{0x00, 0x08, 0x00, 0x00}, 2048},         {{0x80, 0x00, 0x00, 0x00}, 128},
        {{0x78, 0x56, 0x34, 0x12}, 0x12345678},   {{0x00, 0x00, 0x00, 0x80}, 0x80000000ul},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFul},
    };
    for (auto [bytes, value] : cases) EXPECT_EQ(Get32Bit(bytes.data()), value);
}

TEST(LittleEndianReaders, NullBufferReadsAsZero) {
    amplora::test::clear_log();
    EXPECT_EQ(Get16Bit(nullptr), 0u);
    EXPECT_EQ(Get32Bit(nullptr), 0ul);
    // The whole log is compared, so it is cleared first and each call must add exactly one line,
    // in call order.
    EXPECT_EQ(amplora::test::recorded_log(),
              (std::vector<amplora::test::LogLine>{
                  {6, "Amplora", amplora::test::P("@ Get16Bit: aInBuffer is null.\n")},
                  {6, "Amplora", amplora::test::P("@ Get32Bit: aInBuffer is null.\n")}}));
}

}  // namespace
