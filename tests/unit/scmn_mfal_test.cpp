// The file callback table over C stdio, reached as the demuxers reach it: through
// the function pointers that scmn_mfal_init puts in the table.
#include "scmn_mfal_linux.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "temp_file.h"

using amplora::test::Bytes;
using amplora::test::TempFile;

namespace {

// The highest position the callbacks accept, 2^31 - 1. The type is 64 bits wide, so kMaxPosition +
// 1 is an ordinary value and doesn't overflow.
constexpr SCMN_MFAL_FPOS kMaxPosition = 0x7FFFFFFF;

// Each byte tells its own position modulo 251, so a read from the wrong place shows. 251 is prime,
// so the pattern doesn't repeat in step with power-of-two buffer sizes.
Bytes counting_bytes(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i % 251);
    return bytes;
}

// A table set up for one path, released at the end of the test.
class Table {
public:
    // The path is kept as a vector of char because scmn_mfal_init takes a writable,
    // zero-terminated string; the terminator has to be added by hand.
    explicit Table(const std::string &path) : path_(path.begin(), path.end()) {
        path_.push_back('\0');
        init_result_ = scmn_mfal_init(path_.data(), &table_);
    }
    ~Table() {
        // Only a successful init leaves a holder to release.
        if (init_result_ == 0) amplora::release_mfal_holder(&table_);
    }
    // A copy would hold the same holder pointer and release it a second time.
    Table(const Table &) = delete;
    Table &operator=(const Table &) = delete;

    int init_result() const { return init_result_; }
    SCMN_MFAL *operator->() { return &table_; }
    SCMN_MFAL *get() { return &table_; }

private:
    std::vector<char> path_;
    SCMN_MFAL table_{};
    int init_result_ = -1;
};

// One handle opened read-only, closed at the end of the test.
class Handle {
public:
    // Opens through the table's own function pointer. The Table has to be declared before the
    // Handle, so that the handle is closed first, while the table it refers to still exists.
    Handle(Table &table, unsigned long omode = 0)
        : table_(table), fd_(table->open(table.get(), omode)) {}
    ~Handle() {
        // After a failed open fd_ is null and there is nothing to close.
        if (fd_ != nullptr) table_->close(fd_);
    }
    // Two copies would close the same handle twice.
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;

    SCMN_MFAL_FD fd() const { return fd_; }
    SCMN_MFAL_FPOS position() {
        // An odd start value, so that a getpos that returns 0 without storing a position is
        // noticed.
        SCMN_MFAL_FPOS pos = -12345;
        EXPECT_EQ(table_->getpos(fd_, &pos), 0);
        return pos;
    }
    // The callback takes a pointer to the position, so the address of the by-value parameter is
    // passed.
    int setpos(SCMN_MFAL_FPOS pos) { return table_->setpos(fd_, &pos); }
    int skip(SCMN_MFAL_FSIZE distance) { return table_->skip(fd_, &distance); }

private:
    Table &table_;
    SCMN_MFAL_FD fd_;
};

TEST(ScmnMfal, InitFillsTheEightCallbacksOverADirtyTable) {
    std::string path = "/some/song.aac";
    SCMN_MFAL table;
    // The table is filled with garbage first, so the null and zero checks below prove that init
    // writes those entries itself and doesn't rely on a cleared table.
    std::memset(&table, 0xA5, sizeof(table));
    ASSERT_EQ(scmn_mfal_init(path.data(), &table), 0);
    EXPECT_NE(table.open, nullptr);
    EXPECT_NE(table.close, nullptr);
    EXPECT_NE(table.read, nullptr);
    EXPECT_NE(table.write, nullptr);
    EXPECT_NE(table.getpos, nullptr);
    EXPECT_NE(table.setpos, nullptr);
    EXPECT_NE(table.skip, nullptr);
    EXPECT_NE(table.getsize, nullptr);
    EXPECT_EQ(table.ioctl, nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(table.ndata[i], 0) << "ndata[" << i << "]";
    for (int i = 1; i < 4; ++i) EXPECT_EQ(table.pdata[i], nullptr) << "pdata[" << i << "]";
    ASSERT_NE(table.pdata[0], nullptr);
    // The holder keeps the path under pdata[0]; the open callback gets the table rather than a
    // path.
    EXPECT_STREQ(static_cast<MFAL_DATA *>(table.pdata[0])->filename, path.c_str());
    amplora::release_mfal_holder(&table);
    EXPECT_EQ(table.pdata[0], nullptr);
}

// The longest accepted path has 511 characters, which with its terminator takes 512 bytes; 512
// characters would need 513. An empty path is accepted here, since init does not open the file.
TEST(ScmnMfal, APathMustFitTheHolderWithItsTerminator) {
    struct Case {
        size_t length;
        bool accepted;
    } cases[] = {{0, true}, {1, true}, {511, true}, {512, false}, {513, false}, {4096, false}};
    for (const Case &c : cases) {
        std::vector<char> path(c.length, 'p');
        path.push_back('\0');
        SCMN_MFAL table;
        std::memset(&table, 0x5A, sizeof(table));
        SCMN_MFAL before;
        // Copied and compared as raw bytes, so that a change anywhere in the struct counts,
        // padding included.
        std::memcpy(&before, &table, sizeof(table));
        const int result = scmn_mfal_init(path.data(), &table);
        if (c.accepted) {
            EXPECT_EQ(result, 0) << c.length;
            EXPECT_EQ(std::strlen(static_cast<MFAL_DATA *>(table.pdata[0])->filename), c.length);
            // An accepted path leaves a holder that has to be released before the table goes out
            // of scope; a refused one leaves none.
            amplora::release_mfal_holder(&table);
        } else {
            EXPECT_NE(result, 0) << c.length;
            EXPECT_EQ(std::memcmp(&before, &table, sizeof(table)), 0)
                << "a refused path leaves the table untouched, length " << c.length;
        }
    }
}

// The first release sets pdata[0] to null, so a second one finds nothing to free. A null table is
// allowed as well.
TEST(ScmnMfal, ReleaseOfAReleasedHolderDoesNothing) {
    std::string path = "x";
    SCMN_MFAL table;
    ASSERT_EQ(scmn_mfal_init(path.data(), &table), 0);
    amplora::release_mfal_holder(&table);
    amplora::release_mfal_holder(&table);
    amplora::release_mfal_holder(nullptr);
    EXPECT_EQ(table.pdata[0], nullptr);
}

// Only bit 0 of the mode decides: 3 opens for writing, while 0xFFFFFFFE, with the other 31 low
// bits set, still opens read-only.
TEST(ScmnMfal, OpenModeBitZeroChoosesReadOnlyOrCreateAndTruncate) {
    struct Case {
        unsigned long omode;
        bool writable;
    } cases[] = {{0, false}, {1, true}, {2, false}, {3, true}, {0xFFFFFFFEul, false}};
    for (const Case &c : cases) {
        // A new file for each case, because a writable open empties it.
        TempFile file(counting_bytes(100));
        Table table(file.path());
        ASSERT_EQ(table.init_result(), 0);
        {
            Handle handle(table, c.omode);
            ASSERT_NE(handle.fd(), nullptr) << c.omode;
            SCMN_MFAL_FSIZE size = -1;
            ASSERT_EQ(table->getsize(handle.fd(), &size), 0);
            EXPECT_EQ(size, c.writable ? 0 : 100) << "truncated by omode " << c.omode;
            unsigned char data[4] = {1, 2, 3, 4};
            // Writing to a read-only handle reports 0 bytes and leaves the file at its 100 bytes.
            EXPECT_EQ(table->write(handle.fd(), data, 4), c.writable ? 4 : 0) << c.omode;
        }
        EXPECT_EQ(amplora::test::read_file(file.path()).size(), c.writable ? 4u : 100u) << c.omode;
    }
}

TEST(ScmnMfal, OpenOfAMissingPathGivesNullAndLeavesNoAllocation) {
    Table table(amplora::test::missing_path(".aac"));
    ASSERT_EQ(table.init_result(), 0);
    ASSERT_EQ(table->open(table.get(), 0), nullptr);  // the first call may set up stdio itself
    // uordblks is glibc's count of allocated heap bytes. If each failed open kept even a small
    // block, 1000 of them would raise it.
    const size_t in_use = mallinfo2().uordblks;
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(table->open(table.get(), 0), nullptr);
    EXPECT_EQ(mallinfo2().uordblks, in_use) << "1000 failed opens left memory allocated";
}

TEST(ScmnMfal, AFreshHandleStandsAtZero) {
    TempFile file(counting_bytes(50));
    Table table(file.path());
    Handle handle(table);
    ASSERT_NE(handle.fd(), nullptr);
    EXPECT_EQ(handle.position(), 0);
}

TEST(ScmnMfal, SetposAcceptsZeroToTwoToTheThirtyOneMinusOne) {
    struct Case {
        SCMN_MFAL_FPOS target;
        int result;
        SCMN_MFAL_FPOS position_after;  // from position 10
    } cases[] = {
        {0, 0, 0},
        {999, 0, 999},
        {kMaxPosition, 0, kMaxPosition},  // a seek past the end of a read-only file is allowed
        {kMaxPosition + 1, -1, 10},
        {-1, -1, 10},
        {INT64_MIN, -1, 10},
        {INT64_MAX, -1, 10},
    };
    TempFile file(counting_bytes(1000));
    Table table(file.path());
    Handle handle(table);
    ASSERT_NE(handle.fd(), nullptr);
    for (const Case &c : cases) {
        // Every case starts from 10, so a refused target has to leave 10 and can't pass on the
        // position of an earlier case.
        ASSERT_EQ(handle.setpos(10), 0);
        EXPECT_EQ(handle.setpos(c.target), c.result) << c.target;
        EXPECT_EQ(handle.position(), c.position_after) << c.target;
    }
}

// A distance of zero is refused just like a negative one. From kMaxPosition - 20 there is room for
// exactly 20 bytes. With INT64_MAX the sum of position and distance would overflow 64 bits, so the
// distance has to be compared with the room left.
TEST(ScmnMfal, SkipMovesForwardOnlyAndWithinTheLimit) {
    struct Case {
        SCMN_MFAL_FPOS from;
        SCMN_MFAL_FSIZE distance;
        int result;
        SCMN_MFAL_FPOS position_after;
    } cases[] = {
        {10, 1, 0, 11},
        {10, 0, -1, 10},
        {10, -1, -1, 10},
        {10, 500, 0, 510},
        {kMaxPosition - 20, 20, 0, kMaxPosition},
        {kMaxPosition - 20, 21, -1, kMaxPosition - 20},
        {kMaxPosition - 20, INT64_MAX, -1, kMaxPosition - 20},
    };
    TempFile file(counting_bytes(1000));
    Table table(file.path());
    Handle handle(table);
    ASSERT_NE(handle.fd(), nullptr);
    for (const Case &c : cases) {
        ASSERT_EQ(handle.setpos(c.from), 0);
        EXPECT_EQ(handle.skip(c.distance), c.result) << c.from << " + " << c.distance;
        EXPECT_EQ(handle.position(), c.position_after) << c.from << " + " << c.distance;
    }
}

// The position is checked twice, by getpos and by an actual read: byte 300 holds 300 - 251 = 49.
TEST(ScmnMfal, GetsizeKeepsThePosition) {
    TempFile file(counting_bytes(1000));
    Table table(file.path());
    Handle handle(table);
    ASSERT_NE(handle.fd(), nullptr);
    ASSERT_EQ(handle.setpos(300), 0);
    SCMN_MFAL_FSIZE size = -1;
    EXPECT_EQ(table->getsize(handle.fd(), &size), 0);
    EXPECT_EQ(size, 1000);
    EXPECT_EQ(handle.position(), 300);
    unsigned char byte = 0;
    ASSERT_EQ(table->read(handle.fd(), &byte, 1), 1);
    EXPECT_EQ(byte, 300 % 251) << "the next read is at 300";
}

// A short read is no error: of 1000 bytes the first call gets 600 and the second the remaining
// 400. At the end the result stays 0, however often it is called.
TEST(ScmnMfal, ReadReturnsTheBytesReadAndZeroAtTheEnd) {
    TempFile file(counting_bytes(1000));
    Table table(file.path());
    Handle handle(table);
    ASSERT_NE(handle.fd(), nullptr);
    std::vector<unsigned char> buf(600);
    EXPECT_EQ(table->read(handle.fd(), buf.data(), 600), 600);
    EXPECT_EQ(buf[599], 599 % 251);
    EXPECT_EQ(table->read(handle.fd(), buf.data(), 600), 400);
    EXPECT_EQ(table->read(handle.fd(), buf.data(), 600), 0);
    EXPECT_EQ(table->read(handle.fd(), buf.data(), 1), 0);
}

// The position belongs to the handle, not to the table: moving the first to 700 leaves the second
// at 0, and its one-byte read takes it to 1.
TEST(ScmnMfal, TwoHandlesOnOneTableKeepTheirOwnPositions) {
    TempFile file(counting_bytes(1000));
    Table table(file.path());
    Handle first(table);
    Handle second(table);
    ASSERT_NE(first.fd(), nullptr);
    ASSERT_NE(second.fd(), nullptr);
    ASSERT_EQ(first.setpos(700), 0);
    unsigned char byte = 0;
    ASSERT_EQ(table->read(second.fd(), &byte, 1), 1);
    EXPECT_EQ(byte, 0);
    EXPECT_EQ(first.position(), 700);
    EXPECT_EQ(second.position(), 1);
}

}  // namespace
