// The stream TagLib writes through: each insert and removal leaves the bytes TagLib's own file
// stream would, wherever in the file it falls, and a read-only stream changes nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "checked_stream.h"

namespace {

using amplora::gain::CheckedStream;

// A temporary file whose name is removed as soon as it is made, so it lives only as long as the
// descriptor and nothing is left behind even if a test crashes. It is not copyable, because two
// copies would close the same descriptor.
class ScratchFile {
public:
    explicit ScratchFile(const std::string &bytes) {
        // A writable array, because mkstemp puts the chosen name in place of the X's.
        char name[] = "/tmp/amplora-stream-XXXXXX";
        fd_ = mkstemp(name);
        unlink(name);
        if (fd_ < 0 || write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            std::abort();
    }
    ~ScratchFile() { close(fd_); }
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;

    int fd() const { return fd_; }
    std::string bytes() const {
        // Seeking to the end gives the size but also moves the descriptor's offset, which
        // everything using this descriptor shares; the pread below neither uses nor moves it.
        std::string text(static_cast<size_t>(lseek(fd_, 0, SEEK_END)), '\0');
        if (pread(fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
            std::abort();
        return text;
    }

private:
    int fd_ = -1;
};

// The file's whole content after the edit, from which the expected length is taken as well.
struct EditCase {
    const char *label;
    std::function<void(CheckedStream &)> edit;
    const char *after;
};

TEST(CheckedStream, InsertsAndRemovesAsTagLibExpects) {
    // insert takes the text, the start and how many old bytes it replaces: "XYZ" over one byte
    // moves the tail right by two, "X" over three moves it left by two and the file must shrink.
    const EditCase cases[] = {
        {"insert_in_place", [](CheckedStream &s) { s.insert("XY", 2, 2); }, "01XY456789"},
        {"insert_growing", [](CheckedStream &s) { s.insert("XYZ", 2, 1); }, "01XYZ3456789"},
        {"insert_shrinking", [](CheckedStream &s) { s.insert("X", 2, 3); }, "01X56789"},
        {"insert_at_end", [](CheckedStream &s) { s.insert("XY", 10, 0); }, "0123456789XY"},
        {"insert_replacing_the_end", [](CheckedStream &s) { s.insert("XY", 6, 4); }, "012345XY"},
        {"remove_middle", [](CheckedStream &s) { s.removeBlock(2, 3); }, "0156789"},
        {"remove_the_end", [](CheckedStream &s) { s.removeBlock(7, 3); }, "0123456"},
        {"remove_past_the_end", [](CheckedStream &s) { s.removeBlock(8, 5); }, "01234567"},
        {"write_then_truncate",
         [](CheckedStream &s) {
             // Two before the end of ten bytes is position 8, so "AB" replaces "89" and the cut to
             // 9 bytes drops the "B".
             s.seek(-2, TagLib::IOStream::End);
             s.writeBlock("AB");
             s.truncate(9);
         },
         "01234567A"},
    };
    for (const EditCase &edit : cases) {
        SCOPED_TRACE(edit.label);
        ScratchFile file("0123456789");
        CheckedStream stream(file.fd(), false);
        edit.edit(stream);
        EXPECT_EQ(file.bytes(), edit.after);
        EXPECT_EQ(stream.error(), "");
        EXPECT_EQ(stream.length(), static_cast<long>(std::string(edit.after).size()));
    }
}

TEST(CheckedStream, ReadsFromItsOwnPositionAndStopsAtTheEnd) {
    ScratchFile file("0123456789");
    CheckedStream stream(file.fd(), true);
    stream.seek(3);
    EXPECT_EQ(stream.readBlock(4), TagLib::ByteVector("3456"));
    EXPECT_EQ(stream.tell(), 7);
    // A damaged length field asks for far more than there is.
    EXPECT_EQ(stream.readBlock(1UL << 30), TagLib::ByteVector("789"));
    EXPECT_EQ(stream.readBlock(10), TagLib::ByteVector());
}

TEST(CheckedStream, AReadOnlyStreamRefusesEveryChangeAndSaysSo) {
    ScratchFile file("0123456789");
    CheckedStream stream(file.fd(), true);
    stream.insert("XY", 2, 0);
    stream.removeBlock(0, 4);
    stream.truncate(3);
    // Any of the three edits, if carried out, would show here.
    EXPECT_EQ(file.bytes(), "0123456789");
    EXPECT_NE(stream.error().find("read-only"), std::string::npos) << stream.error();
}

}  // namespace
