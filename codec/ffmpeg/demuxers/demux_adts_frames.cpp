/*
 * Cuts an ADTS byte stream into frames by following each header's length to the next header,
 * taking all its bytes through reader_.view. walk has to succeed first: it finds the opening run
 * of frames, keeps its first header as the pattern for later ones, adds up the totals, builds the
 * seek index and rewinds. After that peek describes the frame at pos_ and consume steps past it,
 * while rewind_to jumps to an index point. All of them share pos_ and next_sample_, so a walk or a
 * seek moves the reading position too.
 */
#include "demux_adts_frames.h"

#include <algorithm>
#include <cstring>

#include "aac_sample_rates.h"

namespace amplora::codec {
namespace {

constexpr int kAdtsHeaderSize = 7;
constexpr int kAdtsCrcSize = 2;
constexpr int kSamplesPerBlock = 1024;
// With one block per frame a point covers 64 * 1024 = 65536 samples, about 1.5 s at 44100 Hz.
constexpr int kIndexStride = 64;  // frames between two points of the seek index
// Frames in a row that open a stream: bytes that only look like ADTS headers here and there
// (the samples of a FLAC file can) are not an ADTS stream.
constexpr int kFramesThatOpenAStream = 8;
// Frames in a row where a stream picks up again after damage.
constexpr int kFramesAfterDamage = 2;
constexpr int kId3v2HeaderSize = 10;

bool same_fixed_fields(const AdtsHeader &h, const uint8_t *fixed) {
    return fixed == nullptr || (h.fixed[0] == fixed[0] && h.fixed[1] == fixed[1]);
}

// The mask skips the MPEG version bit and the CRC bit, so F0, F1, F8 and F9 pass as second byte,
// while FB (an MP3 header) gives F2 and fails.
bool may_start_a_header(const uint8_t *p) { return p[0] == 0xFF && (p[1] & 0xF6) == 0xF0; }

}  // namespace

// Needs seven readable bytes at p. The length is spread over three of them: 80 2E 7F in p[3] to
// p[5] gives 0 | 368 | 3 = 371 bytes, header included.
bool parse_adts_header(const uint8_t *p, AdtsHeader *h) {
    if (!may_start_a_header(p)) return false;  // sync word, layer 0
    h->object_type = (p[2] >> 6) + 1;
    h->rate_index = (p[2] >> 2) & 0x0F;
    h->channel_config = ((p[2] & 0x01) << 2) | (p[3] >> 6);
    h->frame_length = ((p[3] & 0x03) << 11) | (p[4] << 3) | (p[5] >> 5);
    h->blocks = (p[6] & 0x03) + 1;
    // The CRC bit, the private bit and the channel bits are left out, so frames that differ only
    // in those still match.
    h->fixed[0] = p[1] & 0xFE;
    h->fixed[1] = p[2] & 0xFC;
    const bool has_crc = (p[1] & 0x01) == 0;
    const int header_size = kAdtsHeaderSize + (has_crc ? kAdtsCrcSize : 0);
    // The index check keeps sample_rate() inside its table, and the length check makes every
    // accepted frame move the position forward.
    return h->rate_index < static_cast<int>(kAacSampleRates.size()) &&
           h->frame_length >= header_size;
}

int AdtsFrames::sample_rate() const {
    return kAacSampleRates[static_cast<size_t>(first_.rate_index)];
}

// Fewer than seven bytes left, even none, gives kInvalidData; kEndOfStream means a good header
// whose frame runs past the end. A null fixed accepts any stream's header.
Status AdtsFrames::frame_at(int64_t pos, const uint8_t *fixed, AdtsHeader *h,
                            const uint8_t **data) {
    const uint8_t *p = nullptr;
    size_t available = 0;
    Status status = reader_.view(pos, kAdtsHeaderSize, &p, &available);
    if (status != Status::kOk) return status;
    if (available < kAdtsHeaderSize || !parse_adts_header(p, h) || !same_fixed_fields(*h, fixed))
        return Status::kInvalidData;
    // A length that reaches past the end of the file is a frame cut short (or damage), whatever
    // the bytes after the header say.
    const auto length = static_cast<size_t>(h->frame_length);
    if (reader_.size() >= 0 && pos + h->frame_length > reader_.size()) return Status::kEndOfStream;
    if (available < length) {
        status = reader_.view(pos, length, &p, &available);
        if (status != Status::kOk) return status;
        if (available < length) return Status::kEndOfStream;
    }
    if (data != nullptr) *data = p;
    return Status::kOk;
}

Status AdtsFrames::at_end(int64_t pos, bool *end) {
    const uint8_t *p = nullptr;
    size_t available = 0;
    const Status status = reader_.view(pos, 1, &p, &available);
    *end = available == 0;
    return status;
}

// A mismatch is kOk with *found false; only read failures come back as errors. The end of the file
// right after a whole frame also completes the chain, so a file of three frames passes a count of
// 8.
Status AdtsFrames::chain_at(int64_t pos, const uint8_t *fixed, int count, AdtsHeader *h,
                            bool *found) {
    *found = false;
    AdtsHeader first;
    Status status = frame_at(pos, fixed, &first);
    if (status == Status::kInvalidData || status == Status::kEndOfStream) return Status::kOk;
    if (status != Status::kOk) return status;
    int64_t next = pos + first.frame_length;
    for (int i = 1; i < count; ++i) {
        bool end = false;
        status = at_end(next, &end);
        if (status != Status::kOk) return status;
        if (end) break;
        AdtsHeader following;
        status = frame_at(next, first.fixed, &following);
        if (status == Status::kInvalidData || status == Status::kEndOfStream) return Status::kOk;
        if (status != Status::kOk) return status;
        next += following.frame_length;
    }
    *h = first;
    *found = true;
    return Status::kOk;
}

Status AdtsFrames::find_chain(int64_t from, const uint8_t *fixed, int count, int64_t *found) {
    *found = -1;
    for (int64_t at = from;;) {
        const uint8_t *p = nullptr;
        size_t available = 0;
        Status status = reader_.view(at, 2, &p, &available);
        if (status != Status::kOk) return status;
        if (available < 2) return Status::kOk;
        // The last byte is left out because the header test reads two; the next view starts on
        // that byte.
        const auto *sync = static_cast<const uint8_t *>(std::memchr(p, 0xFF, available - 1));
        if (sync == nullptr) {
            at += static_cast<int64_t>(available - 1);
            continue;
        }
        const int64_t candidate = at + (sync - p);
        if (may_start_a_header(sync)) {
            AdtsHeader h;
            bool chained = false;
            status = chain_at(candidate, fixed, count, &h, &chained);
            if (status != Status::kOk) return status;
            if (chained) {
                *found = candidate;
                return Status::kOk;
            }
        }
        // Goes on one byte later, not past the claimed frame, since a false header's length means
        // nothing.
        at = candidate + 1;
    }
}

Status AdtsFrames::after_id3v2_tag(int64_t *pos) {
    *pos = 0;
    const uint8_t *p = nullptr;
    size_t available = 0;
    const Status status = reader_.view(0, kId3v2HeaderSize, &p, &available);
    if (status != Status::kOk) return status;
    if (available < kId3v2HeaderSize || std::memcmp(p, "ID3", 3) != 0) return Status::kOk;
    if ((p[6] | p[7] | p[8] | p[9]) & 0x80) return Status::kOk;  // not a syncsafe size
    // Seven bits per byte: 00 00 02 01 is 2 * 128 + 1 = 257, so the audio search starts at 267, or
    // at 277 with a footer.
    const int64_t size = (int64_t{p[6]} << 21) | (p[7] << 14) | (p[8] << 7) | p[9];
    const bool has_footer = (p[5] & 0x10) != 0;
    *pos = kId3v2HeaderSize + size + (has_footer ? kId3v2HeaderSize : 0);
    return Status::kOk;
}

Status AdtsFrames::peek(Frame *frame) {
    if (ended_) return Status::kEndOfStream;
    AdtsHeader header;
    const uint8_t *data = nullptr;
    Status status = frame_at(pos_, first_.fixed, &header, &data);
    if (status == Status::kEndOfStream) {
        // A frame that the end of the file cuts short: reported once, and the stream ends.
        ended_ = true;
        return Status::kInvalidData;
    }
    // A clean end of the file comes this way too: no header is left, the search finds nothing and
    // the stream ends.
    if (status == Status::kInvalidData) {
        // Damage is passed over without a word, up to the next frame that another follows.
        int64_t next = -1;
        status = find_chain(pos_ + 1, first_.fixed, kFramesAfterDamage, &next);
        if (status != Status::kOk) return status;
        if (next < 0) {  // the end, or a damaged tail with no frame after it
            ended_ = true;
            return Status::kEndOfStream;
        }
        // next_sample_ stays as it is, so skipped bytes add no time.
        pos_ = next;
        status = frame_at(pos_, first_.fixed, &header, &data);
    }
    if (status != Status::kOk) return status;
    pending_length_ = header.frame_length;
    pending_samples_ = kSamplesPerBlock * header.blocks;
    frame->data = data;
    frame->size = header.frame_length;
    // Both times come from the running sample count, so rounding does not build up from frame to
    // frame.
    frame->start = samples_to_time(next_sample_, sample_rate());
    frame->end = samples_to_time(next_sample_ + pending_samples_, sample_rate());
    frame->pos = pos_;
    return Status::kOk;
}

// Clearing the pending values makes a second call without a new peek move nothing.
void AdtsFrames::consume() {
    pos_ += pending_length_;
    next_sample_ += pending_samples_;
    pending_length_ = 0;
    pending_samples_ = 0;
}

Status AdtsFrames::rewind_to(int64_t time) {
    if (index_.empty()) return Status::kEndOfStream;
    const int64_t target = time_to_samples(time, sample_rate());
    auto after = std::upper_bound(
        index_.begin(), index_.end(), target,
        [](int64_t sample, const IndexPoint &point) { return sample < point.sample; });
    // The last point at or before the target: with points at 0, 65536 and 131072, sample 100000
    // lands on 65536, and the caller reads on from there.
    const IndexPoint &point = after == index_.begin() ? index_.front() : *(after - 1);
    pos_ = point.pos;
    next_sample_ = point.sample;
    pending_length_ = 0;
    pending_samples_ = 0;
    ended_ = false;
    return Status::kOk;
}

// totals must come in zeroed: its frame count decides where index points fall and when smallest
// gets its first value.
Status AdtsFrames::walk(AdtsTotals *totals) {
    int64_t start = 0;
    Status status = after_id3v2_tag(&start);
    if (status != Status::kOk) return status;
    int64_t first = -1;
    status = find_chain(start, nullptr, kFramesThatOpenAStream, &first);
    if (status != Status::kOk) return status;
    if (first < 0) return Status::kInvalidData;
    status = frame_at(first, nullptr, &first_);
    if (status != Status::kOk) return status;

    pos_ = first;
    ended_ = false;
    next_sample_ = 0;
    index_.clear();
    for (;;) {
        Frame frame;
        status = peek(&frame);
        // peek has set ended_ when it reports a cut-off last frame, so the next turn leaves the
        // loop.
        if (status == Status::kInvalidData) continue;  // passed over: the frames go on after it
        // A read error here keeps the frames counted so far.
        if (status == Status::kEndOfStream || status == Status::kFileIo) break;
        if (status != Status::kOk) return status;
        // Must come before consume, while next_sample_ is still this frame's first sample.
        if (totals->frames % kIndexStride == 0) index_.push_back({frame.pos, next_sample_});
        totals->frames += 1;
        totals->samples += pending_samples_;
        totals->bytes += frame.size;
        totals->largest = std::max(totals->largest, frame.size);
        totals->smallest =
            totals->frames == 1 ? frame.size : std::min(totals->smallest, frame.size);
        consume();
    }
    if (totals->frames == 0) return Status::kInvalidData;
    return rewind_to(0);
}

}  // namespace amplora::codec
