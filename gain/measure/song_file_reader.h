// The bytes of a song as FFmpeg reads them, from a file the measurement opens itself.
//
// FFmpeg's parsers of raw streams (MP3, ADTS, FLAC) hold every byte from one frame start to the
// next, so a run of bytes in which no frame can start (zeros, a hole, text) would be held whole,
// and copied again as one packet: twice its size in memory. Once told to, the reader hands out
// at most kMostJunkBytes of such a run and then passes over the rest to the next place a frame
// could start, in bounded steps and without reading holes. Each frame of these formats starts
// with a 0xFF byte followed by one of 0xE0 or above; a run is the bytes without that pair.
// FFmpeg sees the bytes passed over as if they were not in the file; its positions, and seeks
// to them, stay consistent with what it was given.
//
// The kernel is told how the file is read, so that a cold read takes from the disk little more
// than FFmpeg asks for. Its readahead, which would read far past each window of a sampled
// measurement, is off from the first read, and again from any read that jumps; it is turned on
// once kStreamBytes have been read in a row (a whole song). It must be off before the first
// read: the marks a read leaves in the page cache go on reading ahead whatever the advice.
#ifndef AMPLORA_GAIN_MEASURE_SONG_FILE_READER_H
#define AMPLORA_GAIN_MEASURE_SONG_FILE_READER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avio.h>
}

namespace amplora::gain {

// More than the longest run a real frame of these formats holds without a frame start (a FLAC
// frame of raw samples), and little beside the 64 MB a measurement may take.
inline constexpr int64_t kMostJunkBytes = 1 << 20;
// More than a sampled window of the densest format (0.6 s of 8 channels of 32-bit PCM at
// 48 kHz is under 1 MiB), so that readahead stays off through each window.
inline constexpr int64_t kStreamBytes = 1 << 20;

class SongFileReader {
public:
    // Opens `path` for reading; null, with errno set, when it cannot be opened.
    static std::unique_ptr<SongFileReader> open(const std::string &path);
    ~SongFileReader();
    SongFileReader(const SongFileReader &) = delete;
    SongFileReader &operator=(const SongFileReader &) = delete;

    // The context to hand FFmpeg (AVFormatContext::pb); it stays this reader's.
    AVIOContext *io() const { return io_; }
    // From now on, pass over runs in which no frame can start (for raw streams only: in a
    // container, or in PCM, any byte may be audio).
    void pass_over_junk() { passing_over_ = true; }

private:
    SongFileReader(int fd, int64_t size) : fd_(fd), size_(size) {}
    static int read_callback(void *opaque, uint8_t *buffer, int size);
    static int64_t seek_callback(void *opaque, int64_t offset, int whence);
    int read(uint8_t *buffer, int size);
    int64_t seek(int64_t offset, int whence);
    // The file offset of the first frame start at or after `from`; the file's size when none.
    int64_t next_frame_start(int64_t from) const;
    size_t deliverable(const uint8_t *bytes, size_t count);
    // Advises the kernel before a read of the file at `offset` (see the top of this file).
    void advise_read_at(int64_t offset);

    // A stretch of the file FFmpeg sees: from `position` (FFmpeg's offset) on, at `offset` in
    // the file. The first starts at 0; each pass over junk starts another.
    struct Stretch {
        int64_t position;
        int64_t offset;
    };

    int fd_;
    int64_t size_;
    AVIOContext *io_ = nullptr;
    bool passing_over_ = false;
    int64_t position_ = 0, offset_ = 0;
    int64_t run_ = 0;        // bytes handed out since the last frame start could be
    bool after_ff_ = false;  // the last byte handed out was 0xFF
    std::vector<Stretch> stretches_{{0, 0}};
    int64_t next_read_ = 0;  // the file offset where the last read ended
    int64_t in_a_row_ = 0;   // bytes read in a row since the last jump
    bool scattered_ = true;  // readahead is off
};

}  // namespace amplora::gain

#endif
