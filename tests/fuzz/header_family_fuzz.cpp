// The MP3 header family on a file, chained as a caller chains it: the tag end, the whole-song
// figures, the stream facts, a quarter point and the region from it, the section map and the
// waveform, freeing what the header says the caller frees and reading every entry the counts
// promise. Then the offset-taking entries again from a start drawn from the whole int range.
// Leading bytes: the quarter, the region's frame count, the waveform interval, and the start
// (4 bytes, low first).
#include <cstdint>
#include <cstdlib>

#include "amplora/amplora.h"
#include "fuzz_support.h"
#include "temp_file.h"

namespace {
struct Parameters {
    int quarter;
    int region_frames;
    int interval;
    int any_start;
};

int take_int(amplora::fuzz::FuzzInput &input) {
    const uint32_t low = input.take_u16();
    return static_cast<int>(low | uint32_t{input.take_u16()} << 16);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    amplora::fuzz::FuzzInput input(data, size);
    const int quarter = input.take_byte() % 7 - 1;
    const int region_frames = input.take_byte() % 201 - 1;
    const int interval = input.take_byte() % 130 - 1;
    const Parameters p{quarter, region_frames, interval, take_int(input)};
    amplora::test::TempFile file({input.rest().begin(), input.rest().end()}, ".mp3");
    char *path = file.c_path();

    const int id3_end = MelvariInit(path);
    (void)AmploraEXE(path);
    int hz = 0;
    int frame_len = 0;
    const int song_len = MelvariDataRetrieve(path, &hz, &frame_len, id3_end);
    const int start = SMP3GetExactPt(path, p.quarter, song_len, hz, frame_len, id3_end);
    (void)AutoVolumeRegionEXE(path, start, p.region_frames);

    // A caller may hand any int where an offset belongs.
    (void)MelvariDataRetrieve(path, &hz, &frame_len, p.any_start);
    (void)SMP3GetExactPt(path, p.quarter, song_len, hz, frame_len, p.any_start);
    (void)AutoVolumeRegionEXE(path, p.any_start, p.region_frames);

    volatile int sum = 0;
    if (int *sections = MelvariEXE(path)) {
        const int pairs = GetMelvariFrameNum();
        for (int i = 0; i < 2 * pairs; ++i) sum = sum + sections[i];
        std::free(sections);
    }
    if (char *outline = MelvariWaveFormEXE(path, p.interval)) {
        const int bytes = GetMelvariWaveFormNum();
        for (int i = 0; i < bytes; ++i) sum = sum + outline[i];
        (void)GetMelvariLowIndexPos();
        std::free(outline);
    }
    return 0;
}
