/*
 * Builds gain lists by frame index and turns them into temporary MP3 files with one small frame
 * per gain.
 */
#include "header_analysis_fixture.h"

#include <cstddef>

namespace amplora::test {

FrameShape small_frame() {
    FrameShape shape;
    shape.version = 2;
    shape.bitrate_kbps = 8;
    shape.sample_rate = 22050;
    shape.mono = true;
    return shape;
}

TempFile song_with_gains(const std::vector<int> &gains) {
    return TempFile(mp3_frames_with_gains(small_frame(), gains), ".mp3");
}

std::vector<int> even_body(int n) {
    // Needs n of 1 or more, as front() on an empty vector is undefined.
    std::vector<int> gains(static_cast<size_t>(n), 100);
    gains.front() = 0;
    gains.back() = 200;
    return gains;
}

std::vector<int> worked_example_gains() {
    const int chunk_gain[] = {0, 150, 200, 200, 150, 0, 0};
    std::vector<int> gains(2600, 0);
    gains[0] = 100;
    // Integer division picks the chunk: frame 399 gives 0, 400 gives 1 and 2199 gives 6, the last
    // entry.
    for (int f = 100; f < 2200; ++f) gains[static_cast<size_t>(f)] = chunk_gain[(f - 100) / 300];
    gains[699] = gains[1300] = 200;
    gains[2498] = 90;
    return gains;
}

}  // namespace amplora::test
