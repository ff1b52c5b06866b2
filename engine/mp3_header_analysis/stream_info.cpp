// Stream facts from the first frame header of an MP3 file, and the byte offset of the frame
// header at a quarter point of the song.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "amplora/amplora.h"
#include "amplora_log.h"
#include "frame_header_search.h"
#include "frame_time.h"
#include "mpeg_header.h"
#include "sized_file.h"

namespace amplora {
namespace {

// Room left at the end of the file for a trailing 128-byte tag, whether or not there is one.
constexpr int kTrailingTagSize = 128;

}  // namespace
}  // namespace amplora

extern "C" AMPLORA_EXPORT int MelvariDataRetrieve(char *filename, int *hz, int *aFrameLen,
                                                  int ID3EndPoint) {
    // Both are written on success; a caller without a place for them gets nothing written.
    if (hz == nullptr || aFrameLen == nullptr) {
        AMPLORA_HEADER_LOGE("@ hz or aFrameLen is null\n");
        return 0;
    }
    // A negative offset names no place in the file: the seek would fail and the search count
    // from the wrong place.
    if (ID3EndPoint < 0) {
        AMPLORA_HEADER_LOGE("@ invalid ID3EndPoint : %d\n", ID3EndPoint);
        return 0;
    }
    amplora::SizedFile file = amplora::open_sized(filename);
    if (!file.fp) {
        AMPLORA_HEADER_LOGE("@ fail to open file\n");
        return 0;
    }
    const int FileSizeMS = file.size;
    std::fseek(file.fp.get(), ID3EndPoint, SEEK_SET);

    amplora::FrameHeaderSearch search(file.fp.get(), FileSizeMS, ID3EndPoint,
                                      amplora::kFewFramesBlockBytes);
    const bool found = search.find_next();
    // Every candidate that passed its version byte left its sample-rate entry, even a 0.
    if (found || search.last_candidate_sample_rate() != 0)
        *hz = search.last_candidate_sample_rate();
    if (!found) {
        // Without a header there is no frame length to count frames with.
        AMPLORA_HEADER_LOGE("@ no frame header found\n");
        return 0;
    }
    *aFrameLen = amplora::mp3_frame_length(search.header());

    const int total_FrameNum = (FileSizeMS - ID3EndPoint - amplora::kTrailingTagSize) / *aFrameLen;
    const int total_SongLen = static_cast<int>(SFrames2Seconds(total_FrameNum, *hz));
    AMPLORA_HEADER_LOGI("In the mp3 parser process\n");
    AMPLORA_HEADER_LOGI("total_FrameNum  : %d\n", total_FrameNum);
    AMPLORA_HEADER_LOGI("SampleRateMS  : %d\n", *hz);
    AMPLORA_HEADER_LOGI("ID3EndPoint  : %d\n", ID3EndPoint);
    AMPLORA_HEADER_LOGI("FileSizeMS  : %d\n", FileSizeMS);
    AMPLORA_HEADER_LOGI("aFrameLen  : %d\n", *aFrameLen);
    AMPLORA_HEADER_LOGI("total_SongLen  : %d\n", total_SongLen);
    return total_SongLen;
}

extern "C" AMPLORA_EXPORT int SMP3GetExactPt(char *filename, int startFrameOffset,
                                             int total_SongLen, int SampleRateMS, int aFrameLen,
                                             int ID3EndPoint) {
    amplora::SizedFile file = amplora::open_sized(filename);
    if (!file.fp) return -1;
    const int FileSizeMS = file.size;

    // Quarters of the song; a negative count asks for the first quarter.
    const int64_t seconds = startFrameOffset >= 0 ? int64_t{startFrameOffset} * total_SongLen / 4
                                                  : int64_t{total_SongLen} / 4;
    // Arguments that point before the file or past any offset an int can hold name no place,
    // and neither does a frame number beyond the int range.
    const std::optional<int> frame =
        amplora::frame_holding(static_cast<double>(seconds), SampleRateMS);
    if (!frame) return -1;
    const int64_t pointTmp = ID3EndPoint + int64_t{*frame} * aFrameLen;
    if (pointTmp < 0 || pointTmp > INT_MAX) return -1;

    std::fseek(file.fp.get(), static_cast<long>(pointTmp), SEEK_SET);
    amplora::FrameHeaderSearch search(file.fp.get(), FileSizeMS, static_cast<int>(pointTmp),
                                      amplora::kFewFramesBlockBytes);
    (void)search.find_next();
    // The header found stands 12 bytes back; without one, the last window read does.
    return static_cast<int>(search.reader().tell()) - amplora::kHeaderWindow;
}
