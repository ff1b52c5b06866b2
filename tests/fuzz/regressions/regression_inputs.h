// The inputs of the fuzzing findings and the faults the harnesses guard against, made here
// from their description rather than stored: each is the smallest file that shows the fault.
#ifndef AMPLORA_TESTS_FUZZ_REGRESSION_INPUTS_H
#define AMPLORA_TESTS_FUZZ_REGRESSION_INPUTS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace amplora::fuzz {

using Bytes = std::vector<uint8_t>;

// A FLAC STREAMINFO (44.1 kHz stereo 16-bit, 4096-sample blocks, claiming 16 MiB frames and ten
// minutes) followed by frame headers that parse but whose CRC-16 never closes, `size_bytes` in
// all: every header is a frame start that must be ruled out.
Bytes flac_false_headers(size_t size_bytes);

// The STREAMINFO of flac_false_headers but for one block of samples, then a metadata block
// that claims 14.9 MB, in a file of `size_bytes`: the first frame would lie far past its end.
Bytes flac_metadata_past_the_end(size_t size_bytes);

// A FLAC stream whose frames carry valid CRCs but whose numbering never goes on (every frame
// is number 0): each frame is found by the first place its CRC closes.
Bytes flac_unnumbered_frames(size_t frame_count);

// The first `keep_bytes` of a real ASF file, whose file properties then state that size and,
// when given (non-zero), claim data packets of `max_packet_bytes` or a play duration of
// `play_duration_100ns`. Empty when the file has no file properties object.
Bytes asf_claiming(const Bytes &asf, size_t keep_bytes, uint32_t max_packet_bytes,
                   uint64_t play_duration_100ns);

// asf_claiming's piece of a real ASF file, whose stream properties claim `type_specific_bytes`
// of type-specific data beginning with the format tag `format_tag`; with `header_ends_before`
// the header object's size ends right before them (FFmpeg reads them all the same).
Bytes asf_stream_data_claiming(const Bytes &asf, size_t keep_bytes, uint16_t format_tag,
                               uint32_t type_specific_bytes, bool header_ends_before = false);

struct RegressionInput {
    std::string name;
    std::string harness;  // the harness whose entry point it is fed to
    Bytes bytes;          // as the harness takes it (some harnesses read a leading byte or two)
};

// Every regression input, for every harness; some are cut from the audio fixtures in
// `fixtures_dir` (tests/fixtures/make_fixtures.sh).
std::vector<RegressionInput> regression_inputs(const std::string &fixtures_dir);

}  // namespace amplora::fuzz

#endif
