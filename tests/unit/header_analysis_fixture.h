// Songs for the tests of the header-only analyses (loudness, waveform, section map): small
// frames whose gain bytes are chosen one by one.
#ifndef AMPLORA_TESTS_HEADER_ANALYSIS_FIXTURE_H
#define AMPLORA_TESTS_HEADER_ANALYSIS_FIXTURE_H

#include <vector>

#include "mp3_builder.h"
#include "temp_file.h"

namespace amplora::test {

// Small single-channel MPEG-2 frames (52 bytes) carry a gain byte and keep long songs small.
FrameShape small_frame();

// An .mp3 of small frames, one per gain.
TempFile song_with_gains(const std::vector<int> &gains);

// `n` gains: frame 0 gain 0, a body of 100 and a last frame of 200. The body is in range from
// frame 1 to frame n - 2, so the measured stretch runs from 101 to n - 302 (n - 402 frames),
// every height in it alike.
std::vector<int> even_body(int n);

// The worked example: 2600 frames, the stretch from 100 to 2199 in seven chunks of levels
// 0 1 2 2 1 0 0. Quiet chunks hold gain 0, body chunks 150 and highlight chunks 200 (the run of
// 200 reaches one frame into each neighbour so that the highlight chunks average exactly 1 and
// the last chunk exactly 0; a body chunk averages about 0.563, 0.5625 inside and softer at its
// edges). Frame 0 is in range and frames 2500 on are all 0, so frame 2499 is the last in range.
std::vector<int> worked_example_gains();

}  // namespace amplora::test

#endif
