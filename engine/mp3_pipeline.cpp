// The MP3 branch of the analysis. It finds the frames itself with the shared header search over
// the first half of the file, takes the first header as the start frame, and hands one frame
// in every 100 (three frame lengths, so the decoder has the bit reservoir it needs) to the MP3
// decoder. Each decoded buffer gives one peak level; at most 100 are averaged.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "amplora/amplora.h"
#include "amplora_log.h"
#include "codec/decoder_history.h"
#include "codec/mpeg_layer3.h"
#include "codec/smp123.h"
#include "media_buffers.h"
#include "mp3_header_analysis/frame_header_search.h"
#include "mp3_header_analysis/mpeg_header.h"
#include "peak_level.h"
#include "pipeline_common.h"
#include "pipelines.h"
#include "read_advice.h"
#include "status_messages.h"
#include "traced_release.h"

namespace amplora {
namespace {

// At the start frame pos leaps ahead by this many frame lengths while the file moves one frame.
constexpr int LOWINDEXOFFSET = 100;
// A frame is sampled once this many frame headers have been walked since the last sample.
constexpr int INTERVALFRAME = 100;
constexpr int kFramesPerDecode = 3;
// Bytes before a sampled frame handed to a decoder that takes them: two frames of the longest
// kind (1441 bytes, 320 kbit/s at 32 kHz, padded) and the 511 bytes the reservoir of the frame
// before may reach back. The frame's audio rests on the granules before it and their data.
constexpr int kHistoryBytes = 2 * mpeg::kMaxFrameLength + mpeg::max_reservoir_bytes(true);
static_assert(kHistoryBytes == 3393);
// Values of pos at the start frame that earlier songs showed; only logged against.
constexpr int POS_OF_FRAME[] = {104500, 104400, 105444, 96000, 83600,
                                62700,  52200,  41800,  38400, 62600};
constexpr int kPosOfFrameLength = static_cast<int>(sizeof(POS_OF_FRAME) / sizeof(POS_OF_FRAME[0]));

constexpr StatusLine kMp3DecodeStatus[] = {
    {SMP123D_ERR_NOMEM, AMPLORA_PREFIX "@ Not sufficient memory\n"},
    {SMP123D_ERR_UNSUPPORTED, AMPLORA_PREFIX "@ Not supported function\n"},
    {SMP123D_ERR_INVALID_ARG, AMPLORA_PREFIX "@ Invalid argument error\n"},
    {SMP123D_ERR_INVALID_BITSTREAM, AMPLORA_PREFIX "@ Invalid bitstream\n"},
    {SMP123D_ERR_UNEXPECTED, AMPLORA_PREFIX "@ Not expected execution point\n"},
    {SMP123D_ERR_NEED_MORE_BITSTREAM, AMPLORA_PREFIX "@ Not sufficient bitstream\n"},
    {SMP123D_ERR_BAD_CRC, AMPLORA_PREFIX "@ Bad CRC \n"},
    {SMP123D_ERR_NO_SYNCWORD, AMPLORA_PREFIX "@ No syncword\n"},
    {SMP123D_ERR_UNKNOWN, AMPLORA_PREFIX "@ Unknown error\n"},
};
constexpr const char *kUnknownDecodeStatus = AMPLORA_PREFIX "@ UnKnown return case\n";

void close_file(std::FILE *file) { std::fclose(file); }

struct ScanState {
    int mNumFrames = -1;  // -1 until the start frame is found
    int cntInterval = 0;
    int numberingCounting = 0;
    int frame_countering = 0;
    int fail_limiter = 0;
    SMP123D_STAT stat{};             // filled by the decoder, never cleared between calls
    Reason stop = Reason::kNoFrame;  // why sampling ended, should no level have been stored
};

enum class ScanEnd { kEnd, kLengthException };
enum class SampleOutcome { kNextPass, kStop, kLengthException };

void take_start_frame(FrameHeaderSearch &search, int frameLen, ScanState &state) {
    ++state.numberingCounting;
    // Here pos and the file part on purpose: the file moves on by one frame while pos leaps
    // 100 frame lengths. From now on pos runs 99 start-frame lengths ahead of the window's
    // offset, so the scan of the first half ends that much early; every later move (a skipped
    // frame, a sample's read) moves both alike.
    search.resume(frameLen - kHeaderWindow, frameLen * LOWINDEXOFFSET);
    AMPLORA_LOGI("** point of start frame: %d, numberingCounting = %d\n", search.pos(),
                 state.numberingCounting);
    const int unMatchingCount = static_cast<int>(
        std::count_if(std::begin(POS_OF_FRAME), std::end(POS_OF_FRAME),
                      [&search](int expected) { return expected != search.pos(); }));
    AMPLORA_LOGI("** POS_OF_FRAME length = %d, unMatchingCount = %d\n", kPosOfFrameLength,
                 unMatchingCount);
    state.mNumFrames = 0;
    // Only a diagnostic: the scan goes on from wherever the song starts.
    if (unMatchingCount == kPosOfFrameLength) AMPLORA_LOGE("@ wrong pos\n");
}

// Where the bytes before a sampled frame go: the tail of bs_buf, so that the frame itself
// keeps the front, where bitb.addr has always pointed.
unsigned char *const kHistory = bs_buf + sizeof(bs_buf) - kHistoryBytes;

// Reads the bytes before the current frame's header and leaves the file at the header.
// Returns how many: kHistoryBytes, or fewer near the start of the audio, which is as far back
// as a decode of the whole file reaches.
int read_history(BlockFileReader &file, int ID3EndPoint) {
    const long header_at = file.tell() - kHeaderWindow;
    const auto history =
        static_cast<int>(std::clamp<long>(header_at - ID3EndPoint, 0, kHistoryBytes));
    (void)file.move_by(-(kHeaderWindow + history));
    return static_cast<int>(file.read(kHistory, static_cast<size_t>(history)));
}

// What the scan of one run works with.
struct Mp3Scan {
    FrameHeaderSearch &search;
    int ID3EndPoint;
    SMP123D smp123d;
    FrameGains &mFrameGains;
    ScanState &state;
};

// Reads the bytes before the current frame into kHistory and three frame lengths from its
// first byte into bs_buf and bitb. Returns the history's size, or -1 when not even the frame
// itself could be read.
int read_sample_input(Mp3Scan &scan, int frameLen) {
    BlockFileReader &file = scan.search.reader();
    const int history = read_history(file, scan.ID3EndPoint);
    const size_t wanted =
        std::min(static_cast<size_t>(kFramesPerDecode * frameLen), sizeof(bs_buf) - kHistoryBytes);
    bs_buf_len = static_cast<int>(file.read(bs_buf, wanted));
    AMPLORA_LOGI("Complete to do for decoding audio files\n");
    if (bs_buf_len < frameLen) {
        AMPLORA_LOGE("@ fail to read mp3 input file.\n");
        return -1;
    }
    bitb.addr = bs_buf;
    bitb.size = bs_buf_len;
    AMPLORA_LOGI("Complete to set bitb structure\n");
    return history;
}

// One decode call of bitb, handed the history first where the decoder takes it; its status.
int decode_sample(Mp3Scan &scan, int history) {
    if (smp123d_set_history != nullptr) smp123d_set_history(scan.smp123d, kHistory, history);
    ++scan.state.frame_countering;
    int ret = smp123d_decode(scan.smp123d, &bitb, &audb, &scan.state.stat);
    AMPLORA_LOGI("Complete to call smp123d_decode, &ret = %p, ret = %d, smp123d = %d, "
                 "bitb.addr = %p, bitb.size = %d,  %d th\n",
                 static_cast<void *>(&ret), ret, handle_as_int(scan.smp123d),
                 static_cast<void *>(bitb.addr), bitb.size, scan.state.frame_countering);
    return ret;
}

// Where the scan goes after a decode call that returned `ret`: a failure or a rate change
// stops it, input without audio is retried from the byte after it, and a decoded buffer
// stores its level and restarts the stride after the input consumed. `header_rate` is the rate
// the frame's header gives; the log line's names are the decoder's spelling of the two rates.
SampleOutcome take_decode_result(Mp3Scan &scan, int ret, int header_rate) {
    ScanState &state = scan.state;
    const SMP123D_STAT &stat = state.stat;
    if (ret != 0 || stat.read == 0) {
        log_decode_failure(kMp3DecodeStatus, ret, kUnknownDecodeStatus);
        state.stop = Reason::kDecoderFailure;
        return SampleOutcome::kStop;
    }
    if (stat.fa == 0) {
        // cntInterval stays above the stride, so the next frame found is sampled again.
        if (++state.fail_limiter > kRetryLimit) return SampleOutcome::kLengthException;
        scan.search.resume(stat.read - bs_buf_len, stat.read);
        AMPLORA_LOGE("@ complete to fseek and plus pos incase of stat.fa == 0\n");
        return SampleOutcome::kNextPass;
    }
    const int decoded_rate = stat.hz;
    if (decoded_rate != header_rate) {
        AMPLORA_LOGE("@ samplingrate != sampleRate\n");
        state.stop = Reason::kSampleRateChange;
        return SampleOutcome::kStop;
    }
    scan.mFrameGains[state.mNumFrames++] = measure_peak_level(audb);
    if (state.mNumFrames == kTotalFrames) {
        AMPLORA_LOGE("@ mNumFrames == TOTAL_FRAMES\n");
        return SampleOutcome::kStop;
    }
    scan.search.resume(stat.read - bs_buf_len, stat.read);
    state.cntInterval = 0;
    return SampleOutcome::kNextPass;
}

// Decodes three frame lengths from the first byte of the current frame and stores their level.
// The decoder is handed the bytes before the frame too, where it takes them, so that it can
// give the frame's own audio; bs_buf_len, bitb and the file position count the frame's bytes
// alone, as for a decoder that takes none.
SampleOutcome sample_frame(Mp3Scan &scan, int frameLen, int header_rate) {
    AMPLORA_LOGI("start to sampling\n");
    const int history = read_sample_input(scan, frameLen);
    if (history < 0) return SampleOutcome::kStop;
    if (audb.a[0] == nullptr) {
        AMPLORA_LOGE("@ audb.a[0] is null.\n");
        scan.state.stop = Reason::kNoMemory;
        return SampleOutcome::kStop;
    }
    return take_decode_result(scan, decode_sample(scan, history), header_rate);
}

ScanEnd run_scan(Mp3Scan &scan) {
    FrameHeaderSearch &search = scan.search;
    while (search.find_next()) {
        const Mp3FrameHeader &header = search.header();
        const int frameLen = mp3_frame_length(header);
        // This progress line has never ended in a line feed; log readers expect it so.
        AMPLORA_LOGI("***seeking frame*** check pos = %d, offset = %d, bitrate = %d, "
                     "samplerate = %d, padding = %d, frameLen = %d",
                     search.pos(), search.offset(), header.bitRate, header.sampleRate,
                     header.padding, frameLen);

        if (scan.state.mNumFrames == -1) {
            take_start_frame(search, frameLen, scan.state);
            continue;
        }
        if (++scan.state.cntInterval < INTERVALFRAME) {
            search.skip_frame(frameLen);
            continue;
        }
        switch (sample_frame(scan, frameLen, header.sampleRate)) {
        case SampleOutcome::kNextPass: continue;
        case SampleOutcome::kStop: return ScanEnd::kEnd;
        case SampleOutcome::kLengthException: return ScanEnd::kLengthException;
        }
    }
    return ScanEnd::kEnd;
}

// The part of the file the scan covers: its first half, after any ID3v2 tag.
struct ScanSpan {
    int mFileSize;
    int ID3EndPoint;
};

// Measures the open file and leaves it at the end of its tag.
ScanSpan locate_scan_span(std::FILE *fp, char *filename) {
    std::fseek(fp, 0, SEEK_END);
    AMPLORA_LOGI("complete to fseek(fp, 0, SEEK_END)\n");
    const int mFileSize = static_cast<int>(std::ftell(fp) / 2);
    AMPLORA_LOGI("complete to ftell process, mFileSize = %d\n", mFileSize);

    // The tag's end comes from the exported MelvariInit, which takes a path and opens the file a
    // second time: it is the one ID3v2 skip that native callers use too, so the pipeline shares
    // its answer (0 for any file it cannot read) rather than reading the tag through `fp`.
    const int ID3EndPoint = MelvariInit(filename);
    AMPLORA_LOGI("complete MelvariInit process..., ID3EndPoint = %d\n", ID3EndPoint);
    std::fseek(fp, ID3EndPoint, SEEK_SET);
    AMPLORA_LOGI("complete to fseek(fp, ID3EndPoint, SEEK_SET)\n");
    return {mFileSize, ID3EndPoint};
}

SMP123D create_decoder() {
    SMP123D_INIT_DSC init_dsc{};
    init_dsc.use_pack = 1;
    init_dsc.use_normnch = 0;
    init_dsc.use_normbits = 0;
    init_dsc.use_accel = 0;
    return smp123d_create(&init_dsc, nullptr);
}

void prepare_bitstream() {
    bitb.pddr = nullptr;
    bitb.err = 0;
    bitb.mt = SCMN_MT_MP3;
}

}  // namespace

AnalysisResult run_mp3_pipeline(char *filename) {
    bs_buf_len = 0;
    // Every exit below releases explicitly, in the order its log shows; the owners only catch
    // what an exit would otherwise leave held.
    TracedOwner<std::FILE *> fp("fclose", "fp", close_file);
    fp.adopt(std::fopen(filename, "rb"));
    if (!fp) {
        const int open_error = errno;
        AMPLORA_LOGI("@ fail to open file\n");
        mMaxFrames = 0;
        return {0, Reason::kCannotOpen, open_error};
    }
    // Before the first read: the scan reads the first half of the file, in blocks.
    advise_scattered_reads(fp.get());
    const ScanSpan span = locate_scan_span(fp.get(), filename);
    advise_reads_ahead(fp.get(), span.ID3EndPoint, span.mFileSize);

    mMaxFrames = kTotalFrames;
    TracedOwner<SMP123D> smp123d("delete", "smp123d", smp123d_delete);
    smp123d.adopt(create_decoder());
    if (!smp123d) {
        AMPLORA_LOGE("@ fail to create mp3 decoder.\n");
        fp.close_traced();
        return {0, Reason::kNoDecoder};
    }
    AMPLORA_LOGI("mp3 decoder is successfully created.\n");
    prepare_bitstream();

    FrameGains mFrameGains;
    if (!allocate_run_gains(mFrameGains)) {
        smp123d.close_traced();
        fp.close_traced();
        return {0, Reason::kNoMemory};
    }

    FrameHeaderSearch search(fp.get(), span.mFileSize, span.ID3EndPoint);
    AMPLORA_LOGI("pos = %d ?? mFileSize - BUFSIZE - ID3EndPoint = %d\n", 0, search.limit());
    // With a limit of 0 or less the search makes no pass: nothing is read or decoded.
    ScanState state;
    Mp3Scan scan{search, span.ID3EndPoint, smp123d.get(), mFrameGains, state};
    if (run_scan(scan) == ScanEnd::kLengthException) {
        AMPLORA_LOGE("@ exception of length in mp3\n");
        smp123d.close_traced();
        mFrameGains.close_traced();
        fp.close_traced();
        return {0, Reason::kDecodesWithoutAudio};
    }

    fp.close_traced();
    record_final_count(state.mNumFrames, state.frame_countering, state.fail_limiter);
    smp123d.close_traced();
    return finish_average(mFrameGains, kMp3Average, state.stop);
}

}  // namespace amplora
