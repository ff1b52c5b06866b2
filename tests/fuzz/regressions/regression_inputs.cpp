#include "regression_inputs.h"

#include <algorithm>
#include <string>

#include "temp_file.h"

namespace amplora::fuzz {
namespace {

// The analysis harness reads its first byte as the extension: 0 mp3, 1 aac, 2 flac, 3 wma.
Bytes as_analysis_of(uint8_t format, const Bytes &file) {
    Bytes out(file.size() + 1);
    out[0] = format;
    std::copy(file.begin(), file.end(), out.begin() + 1);
    return out;
}
constexpr uint8_t kFlac = 2;
constexpr uint8_t kWma = 3;

constexpr size_t kLargestQuickInput = 300 * 1024;
constexpr size_t kSeedBytes = 64 * 1024;
constexpr size_t kLongerPiece = 256 * 1024;  // 16 s of the 30 s stream: enough to be sampled
constexpr uint32_t kAbsurdPacketBytes = 0x1FFFFFFF;          // FFmpeg refuses 2^29 and more
constexpr uint64_t kAbsurdPlayDuration = uint64_t{1} << 62;  // 14 600 years in 100 ns units

Bytes cache_line_input(const std::string &text) { return {text.begin(), text.end()}; }

}  // namespace

std::vector<RegressionInput> regression_inputs(const std::string &fixtures_dir) {
    const std::string gain_record =
        R"({"file":"/m/a.flac","size":1,"mtime_ns":1,"command":"gain","mode":"full",)"
        R"("loudness":0,"format":"flac","status":"ok","detail":)";
    const std::string deep_detail =
        gain_record + std::string(100000, '[') + std::string(100000, ']') + "}\n";
    const std::string wrong_detail_types =
        gain_record + R"({"estimated":"yes","tags":5}})" + "\n" + gain_record + "{}}\n";
    const Bytes false_headers = flac_false_headers(kLargestQuickInput);
    const Bytes unnumbered = flac_unnumbered_frames(kLargestQuickInput / 10);
    const Bytes past_the_end = flac_metadata_past_the_end(kLargestQuickInput);
    const Bytes wma = amplora::test::read_file(fixtures_dir + "/sine30_stereo_v2.wma");
    const Bytes huge_packets = asf_claiming(wma, kSeedBytes, kAbsurdPacketBytes, 0);
    const Bytes endless = asf_claiming(wma, kLongerPiece, 0, kAbsurdPlayDuration);
    // The finding's claim: 778 MB of data for a format tag (0x165) whose data FFmpeg copies.
    const Bytes huge_stream_data = asf_stream_data_claiming(wma, kSeedBytes, 0x165, 0x2E5FBF03);
    const Bytes huge_stream_data_after_header =
        asf_stream_data_claiming(wma, kSeedBytes, 0x165, 0x2E5FBF03, true);
    return {
        {"false_headers.flac", "flac_demuxer", false_headers},
        {"false_headers.flac", "analysis", as_analysis_of(kFlac, false_headers)},
        {"unnumbered_frames.flac", "flac_demuxer", unnumbered},
        {"unnumbered_frames.flac", "analysis", as_analysis_of(kFlac, unnumbered)},
        // Fuzzing finding: each guess of the seek moved one byte, and each looked at the bytes
        // to the end of the file again.
        {"metadata_past_the_end.flac", "flac_demuxer", past_the_end},
        {"metadata_past_the_end.flac", "analysis", as_analysis_of(kFlac, past_the_end)},
        {"huge_packets.wma", "asf_demuxer", huge_packets},
        {"huge_packets.wma", "analysis", as_analysis_of(kWma, huge_packets)},
        {"endless.wma", "asf_demuxer", endless},
        // Fuzzing finding: FFmpeg allocated the claimed size while reading the header.
        {"huge_stream_data.wma", "asf_demuxer", huge_stream_data},
        {"huge_stream_data.wma", "analysis", as_analysis_of(kWma, huge_stream_data)},
        // The same, found again with the stream properties after the header's stated end.
        {"huge_stream_data_after_header.wma", "asf_demuxer", huge_stream_data_after_header},
        {"endless.wma", "analysis", as_analysis_of(kWma, endless)},
        // Cache lines that crashed a scan: a detail nesting 100000 arrays (the serializer
        // recursed once a level), and gain details of the wrong types and of no members.
        {"deep_detail.jsonl", "cache_line", cache_line_input(deep_detail)},
        {"wrong_detail_types.jsonl", "cache_line", cache_line_input(wrong_detail_types)},
    };
}

}  // namespace amplora::fuzz
