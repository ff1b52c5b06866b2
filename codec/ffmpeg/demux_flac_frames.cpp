/*
 * Cuts a FLAC stream into frames, gives each its start and end time, and moves to a given time. A
 * frame header does not state the frame's length, so a frame's end is found by scanning for a sync
 * code where the CRC-16 closes and the next header carries on the numbering. Reading runs from
 * init() through peek() and consume(), which share the read position and the pending frame;
 * rewind_to() and find_end_sample() search the file with the same two helpers, one measuring the
 * frame at a position and one finding the next frame. All bytes come through one window over the
 * input.
 */
#include "demux_flac_frames.h"

#include <algorithm>
#include <climits>
#include <cstring>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/crc.h>
#include <libavutil/mathematics.h>
}

namespace amplora::demux {
namespace {

// The sum is 4 fixed bytes, up to 7 for the number, 2 for the block size, 2 for the sample rate
// and 1 for the CRC-8.
constexpr size_t kMaxHeaderSize = 16;  // sync to CRC-8 with the longest number and fields
// 4 fixed bytes, a one-byte number and the CRC-8.
constexpr size_t kMinHeaderSize = 6;
// The first look at a frame or for a sync code; it grows as long as a frame needs.
constexpr size_t kFirstLook = 4 * 1024;
// Beyond the frames the tail could hold, where the search for the last frame starts.
constexpr int64_t kTailSlack = 64 * 1024;

// Indexed by the header's rate code. Entry 0 means the header leaves the rate to STREAMINFO; codes
// 12 to 14 put it in extra header bytes and are handled in parse_header().
constexpr int kRates[12] = {0, 88200, 176400, 192000, 8000, 16000,
                            22050, 24000, 32000, 44100, 48000, 96000};
constexpr int kBits[8] = {0, 8, 12, -1, 16, 20, 24, 32};  // -1: reserved

unsigned crc8(const uint8_t *data, size_t size) {
    return av_crc(av_crc_get_table(AV_CRC_8_ATM), 0, data, size);
}

// Takes the CRC so far, so a long frame can be summed in pieces. Run over a whole frame with its
// stored CRC-16, it comes to 0.
unsigned crc16(unsigned crc, const uint8_t *data, size_t size) {
    return av_crc(av_crc_get_table(AV_CRC_16_ANSI), crc, data, size);
}

// Reads two bytes. The mask leaves out the lowest bit, which tells fixed from variable block size,
// so both FF F8 and FF F9 match.
bool is_sync(const uint8_t *p) { return p[0] == 0xFF && (p[1] & 0xFE) == 0xF8; }

}  // namespace

// Unpacks the big-endian bit fields of the block body, without its metadata block header. A rate
// of 44100 (0x0AC44) lies as 0A, C4 and the top half of the next byte. `info` is filled in even
// when the result is false, so a caller must look at the result first.
bool FlacStreamInfo::parse(const uint8_t *p, int size, FlacStreamInfo *info) {
    if (p == nullptr || size < kFlacStreamInfoSize) return false;
    info->min_block_size = (p[0] << 8) | p[1];
    info->max_block_size = (p[2] << 8) | p[3];
    info->min_frame_size = (p[4] << 16) | (p[5] << 8) | p[6];
    info->max_frame_size = (p[7] << 16) | (p[8] << 8) | p[9];
    info->sample_rate = (p[10] << 12) | (p[11] << 4) | (p[12] >> 4);
    // Channels and bits are stored less one; the 5-bit depth straddles two bytes.
    info->channels = ((p[12] >> 1) & 0x07) + 1;
    info->bits = (((p[12] & 0x01) << 4) | (p[13] >> 4)) + 1;
    // A 36-bit count, 0 when the encoder did not know it. The upper parts are widened before the
    // shift, as a byte of 0x80 or more shifted by 24 does not fit an int.
    info->total_samples = (static_cast<int64_t>(p[13] & 0x0F) << 32) |
                          (static_cast<int64_t>(p[14]) << 24) | (p[15] << 16) | (p[16] << 8) | p[17];
    return info->sample_rate > 0 && info->max_block_size > 0 && info->bits >= 4;
}

// Upper bound for a frame stored without compression. For 4096 samples, 2 channels and 16 bits: 16
// + 2 * 3 + 16896 + 2 = 16920 bytes.
int flac_worst_case_frame_size(int block_size, int channels, int bits) {
    int64_t count = 16;                                 // frame header
    count += static_cast<int64_t>(channels) * ((7 + bits + 7) / 8);  // subframe headers
    if (channels == 2) {
        // A side channel holds a difference and needs one bit more per sample, hence 2 * bits + 1
        // for the pair.
        count += ((2 * bits + 1) * static_cast<int64_t>(block_size) + 7) / 8;  // side channel
    } else {
        count += (static_cast<int64_t>(channels) * bits * block_size + 7) / 8;
    }
    count += 2;  // CRC-16
    return static_cast<int>(std::min<int64_t>(count, INT_MAX));
}

void FlacFrames::init(AVIOContext *io, int64_t first_frame, int64_t file_size,
                      const FlacStreamInfo &info) {
    io_ = io;
    info_ = info;
    // The larger of the two, so that a stated maximum of 0 (unknown) or one too small does not end
    // the search for a frame's end early.
    frame_size_bound_ = std::max(info.max_frame_size,
                                 flac_worst_case_frame_size(info.max_block_size, info.channels,
                                                            info.bits));
    first_frame_ = first_frame;
    file_size_ = file_size;
    // May be 0 for unknown; find_end_sample() can then supply it.
    end_sample_ = info.total_samples;
    strategy_known_ = false;
    window_.reset(io);
    pos_ = first_frame;
    at_end_ = false;
    pending_ = false;
    have_current_ = false;
}

// Accepts a header only if its fields, its CRC-8 and its match with STREAMINFO all hold, since
// sync codes also turn up inside audio data. `header` is written only on success. `available` may
// end inside the header, so each optional field is checked against it before it is read.
bool FlacFrames::parse_header(const uint8_t *p, size_t available, FlacFrameHeader *header) const {
    if (available < kMinHeaderSize || !is_sync(p)) return false;
    const bool variable = (p[1] & 0x01) != 0;
    const int block_code = p[2] >> 4;
    const int rate_code = p[2] & 0x0F;
    const int assignment = p[3] >> 4;
    const int bits_code = (p[3] >> 1) & 0x07;
    // These are the reserved codes and the reserved bit.
    if (block_code == 0 || rate_code == 15 || assignment >= 11 || (p[3] & 0x01) != 0 ||
        kBits[bits_code] < 0)
        return false;
    // A stream keeps one blocking strategy, so once a frame has set it, a header with the other
    // one is a chance match.
    if (strategy_known_ && variable != variable_) return false;

    // The frame or sample number, UTF-8 coded.
    size_t i = 4;
    const uint8_t lead = p[i++];
    int extra = 0;
    int64_t number = 0;
    if (lead < 0x80) {
        number = lead;
    } else {
        // The leading ones of the first byte give the length of the number. C4 80 has two, so one
        // byte follows: 4 from the first byte, shifted by 6, gives 256. A single one marks a
        // continuation byte and eight are no valid lead, so both are refused.
        int ones = 0;
        while (ones < 8 && (lead & (0x80 >> ones)) != 0) ++ones;
        if (ones < 2 || ones > 7) return false;
        extra = ones - 1;
        number = lead & (0xFF >> (ones + 1));
    }
    if (!variable && extra > 5) return false;  // frame numbers have at most 31 bits
    if (i + static_cast<size_t>(extra) > available) return false;
    for (int k = 0; k < extra; ++k) {
        const uint8_t c = p[i++];
        if ((c & 0xC0) != 0x80) return false;
        number = (number << 6) | (c & 0x3F);
    }

    int block_size = 0;
    if (block_code == 1) {
        block_size = 192;
    } else if (block_code <= 5) {
        // Codes 2 to 5 give 576, 1152, 2304 and 4608.
        block_size = 576 << (block_code - 2);
    } else if (block_code == 6) {
        if (i + 1 > available) return false;
        block_size = p[i] + 1;
        i += 1;
    } else if (block_code == 7) {
        if (i + 2 > available) return false;
        block_size = ((p[i] << 8) | p[i + 1]) + 1;
        i += 2;
    } else {
        block_size = 256 << (block_code - 8);
    }

    int rate = kRates[rate_code < 12 ? rate_code : 0];
    if (rate_code >= 12) {
        const size_t field = rate_code == 12 ? 1 : 2;
        if (i + field > available) return false;
        const int value = field == 1 ? p[i] : (p[i] << 8) | p[i + 1];
        // Code 12 is in kHz, 13 in Hz and 14 in tens of Hz.
        rate = rate_code == 12 ? value * 1000 : rate_code == 13 ? value : value * 10;
        i += field;
    }
    if (i + 1 > available) return false;
    // The sum takes in the stored CRC-8 itself, so an intact header leaves 0.
    if (crc8(p, i + 1) != 0) return false;

    // The frame must belong to the stream STREAMINFO describes.
    const int channels = assignment < 8 ? assignment + 1 : 2;
    if (channels != info_.channels) return false;
    if (bits_code != 0 && kBits[bits_code] != info_.bits) return false;
    if (rate_code != 0 && rate != info_.sample_rate) return false;
    if (block_size > info_.max_block_size) return false;

    header->variable = variable;
    header->number = number;
    header->block_size = block_size;
    header->size = static_cast<int>(i + 1);
    // Every frame of a fixed-block stream but the last has the nominal size, whatever minimum
    // STREAMINFO states (some encoders count the short last frame in it).
    header->first_sample = variable ? number : number * info_.max_block_size;
    return true;
}

// Fixed-block frames count frames, variable-block ones count samples: after sample 8192 with a
// block of 4096 must come 12288.
bool FlacFrames::follows(const FlacFrameHeader &frame, const FlacFrameHeader &next) const {
    if (next.variable != frame.variable) return false;
    return frame.variable ? next.number == frame.number + frame.block_size
                          : next.number == frame.number + 1;
}

// Measures the frame starting exactly at `pos`. `out` is written only on success; kInvalidData
// means that no header parses there or that no end was found within the size bound.
Status FlacFrames::frame_at(int64_t pos, Located *out) {
    const uint8_t *d = nullptr;
    size_t n = 0;
    Status status = view(pos, kMaxHeaderSize, &d, &n);
    if (status != Status::kOk) return status;
    FlacFrameHeader header;
    if (!parse_header(d, n, &header)) return Status::kInvalidData;

    // Room for the largest frame and the header that confirms its end.
    const size_t limit = static_cast<size_t>(frame_size_bound_) + kMaxHeaderSize;
    size_t want = std::min(limit, kFirstLook);
    size_t scan = static_cast<size_t>(header.size) + 1;  // at least one byte of subframe
    // Bytes already summed, counted from `pos`. Like `scan`, it stays valid when the window grows,
    // so nothing is summed twice.
    size_t crc_done = 0;
    unsigned crc = 0;
    size_t first_zero = 0;  // the first place the CRC-16 closes before a sync code
    for (;;) {
        status = view(pos, want, &d, &n);
        if (status != Status::kOk) return status;
        const bool at_eof = n < want;
        // A candidate needs the whole next header in view, except at the end of the file.
        const size_t last = at_eof ? n : n - kMaxHeaderSize;
        while (scan < last) {
            const void *hit = std::memchr(d + scan, 0xFF, last - scan);
            if (hit == nullptr) {
                scan = last;
                break;
            }
            const size_t q = static_cast<size_t>(static_cast<const uint8_t *>(hit) - d);
            if (q + 1 < n && (d[q + 1] & 0xFE) == 0xF8) {
                // The sum is brought forward only at sync codes. It is 0 here if the bytes before
                // `q` end with their own matching CRC-16.
                crc = crc16(crc, d + crc_done, q - crc_done);
                crc_done = q;
                if (crc == 0) {
                    FlacFrameHeader next;
                    if (parse_header(d + q, n - q, &next) && follows(header, next)) {
                        *out = {pos, static_cast<int>(q), header};
                        return Status::kOk;
                    }
                    if (first_zero == 0) first_zero = q;
                }
            }
            scan = q + 1;
        }
        if (at_eof) {
            crc = crc16(crc, d + crc_done, n - crc_done);
            // No header follows the last frame, so the CRC alone decides, given that more than a
            // header and a CRC-16 is there.
            if (crc == 0 && n > static_cast<size_t>(header.size) + 2) {
                *out = {pos, static_cast<int>(n), header};  // the last frame of the file
                return Status::kOk;
            }
            break;
        }
        if (n >= limit) break;
        want = std::min(limit, want * 2);
    }
    // No next frame confirms the end (it is damaged, or the numbering jumps): the first place
    // where the CRC closes is taken.
    if (first_zero > 0) {
        *out = {pos, static_cast<int>(first_zero), header};
        return Status::kOk;
    }
    return Status::kInvalidData;
}

// Finds the first whole frame that starts in [from, until); a negative `until` sets no limit. The
// frame may end beyond `until`.
Status FlacFrames::locate(int64_t from, int64_t until, Located *out) {
    int64_t p = from;
    for (;;) {
        if (until >= 0 && p >= until) return Status::kEndOfStream;
        const uint8_t *d = nullptr;
        size_t n = 0;
        Status status = view(p, kFirstLook, &d, &n);
        if (status != Status::kOk) return status;
        if (n < kMinHeaderSize) return Status::kEndOfStream;
        const bool at_eof = n < kFirstLook;
        // At the end of the file the last byte is left out, so that the byte after a candidate can
        // be read.
        size_t last = at_eof ? n - 1 : n - kMaxHeaderSize;  // candidates in [0, last)
        if (until >= 0) last = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(last), until - p));
        int64_t candidate = -1;
        size_t i = 0;
        while (i < last) {
            const void *hit = std::memchr(d + i, 0xFF, last - i);
            if (hit == nullptr) break;
            const size_t q = static_cast<size_t>(static_cast<const uint8_t *>(hit) - d);
            FlacFrameHeader header;
            if ((d[q + 1] & 0xFE) == 0xF8 && parse_header(d + q, n - q, &header)) {
                candidate = p + static_cast<int64_t>(q);
                break;
            }
            i = q + 1;
        }
        if (candidate >= 0) {
            status = frame_at(candidate, out);
            if (status != Status::kInvalidData) return status;
            // The header matched by chance or its frame is damaged: go on one byte further, as a
            // real frame may start inside the stretch just refused.
            p = candidate + 1;
            continue;
        }
        if (at_eof) return Status::kEndOfStream;
        // Moves on by the candidates tried, not by the bytes seen, so a header across the edge of
        // this view is seen whole in the next.
        p += static_cast<int64_t>(last);
    }
}

// Gives the frame at the read position without passing it: repeated calls return the same frame
// until consume(). Damage is reported once as kInvalidData with the position already moved on, so
// the caller can simply call again.
Status FlacFrames::peek(Frame *frame) {
    if (!pending_) {
        if (at_end_) return Status::kEndOfStream;
        const uint8_t *d = nullptr;
        size_t n = 0;
        Status status = view(pos_, 1, &d, &n);
        if (status != Status::kOk) return status;
        if (n == 0) {
            at_end_ = true;
            return Status::kEndOfStream;
        }
        // On failure current_ keeps the last good frame, which rewind_to() may still start from.
        status = frame_at(pos_, &current_);
        if (status == Status::kInvalidData) {
            // Pass over the bad bytes to the next frame, or to the end.
            Located next;
            status = locate(pos_ + 1, -1, &next);
            if (status == Status::kOk) {
                pos_ = next.pos;
            } else if (status == Status::kEndOfStream) {
                at_end_ = true;
            } else {
                return status;
            }
            return Status::kInvalidData;
        }
        if (status != Status::kOk) return status;
        pending_ = true;
        have_current_ = true;
        if (!strategy_known_) {
            variable_ = current_.header.variable;
            strategy_known_ = true;
        }
    }
    const uint8_t *d = nullptr;
    size_t n = 0;
    // Fetched again even for a pending frame, since a search in between may have moved the window.
    const Status status = view(current_.pos, static_cast<size_t>(current_.size), &d, &n);
    if (status != Status::kOk) return status;
    if (n < static_cast<size_t>(current_.size)) return Status::kFileIo;
    frame->data = d;
    frame->size = current_.size;
    // Both times come from sample numbers, not from adding up durations, so rounding does not
    // build up.
    frame->start = samples_to_time(current_.header.first_sample, info_.sample_rate);
    frame->end = samples_to_time(current_.header.first_sample + current_.header.block_size,
                                 info_.sample_rate);
    frame->pos = current_.pos;
    return Status::kOk;
}

// have_current_ stays set: the frame passed remains a known point for rewind_to().
void FlacFrames::consume() {
    if (!pending_) return;
    pos_ = current_.pos + current_.size;
    pending_ = false;
}

// Places the read position at a frame at or before the one holding `time`, not always on it, so
// the caller reads on from there. The search narrows [lo, hi) by guessing from the ratio of bytes
// to samples.
Status FlacFrames::rewind_to(int64_t time) {
    pending_ = false;
    at_end_ = false;
    const int64_t target = time_to_samples(time, info_.sample_rate);
    if (info_.total_samples > 0 && target >= info_.total_samples) {
        at_end_ = true;
        return Status::kEndOfStream;
    }
    // The frame at lo starts at or before the target (at lo_sample); the first frame at or after
    // hi starts after the target (at hi_sample, 0 when not known).
    int64_t lo = first_frame_;
    FlacFrameHeader lo_header;
    // A frame already read at or before the target saves searching from the start of the file.
    if (have_current_ && current_.header.first_sample <= target) {
        lo = current_.pos;
        lo_header = current_.header;
    } else {
        const uint8_t *d = nullptr;
        size_t n = 0;
        const Status status = view(lo, kMaxHeaderSize, &d, &n);
        if (status != Status::kOk) return status;
        if (!parse_header(d, n, &lo_header)) lo_header = FlacFrameHeader{};
    }
    int64_t lo_sample = lo_header.first_sample;
    if (target < lo_sample + lo_header.block_size) {  // the frame at lo holds the target
        pos_ = lo;
        return Status::kOk;
    }
    // Without a file size there is no upper end to search from, and reading starts at lo.
    if (file_size_ > 0) {
        int64_t hi = file_size_;
        int64_t hi_sample = end_sample_;
        bool bisect = false;  // set when a guess did not halve the span
        for (;;) {
            const bool rated = hi_sample > lo_sample;
            // Walking the frames is cheaper than another guess once a few frames are left.
            const int64_t frame_bytes =
                rated ? av_rescale(hi - lo, info_.max_block_size, hi_sample - lo_sample)
                      : frame_size_bound_;
            // With 10,000,000 bytes left for 4,096,000 samples and blocks of 4096, a frame
            // averages 10,000 bytes, so the search stops at 20,016 bytes or fewer.
            if (hi - lo <= 2 * frame_bytes + static_cast<int64_t>(kMaxHeaderSize)) break;
            // Aim at the frame before the target's, so that the frame found there is at or
            // before the target's.
            int64_t guess = lo + (hi - lo) / 2;
            if (rated && !bisect) {
                const int64_t aim = std::max<int64_t>(target - info_.max_block_size - lo_sample, 0);
                // In the same example, with lo at sample 0, a target of 2,048,000 gives an aim of
                // 2,043,904 and a guess 4,990,000 bytes after lo.
                guess = lo + av_rescale(aim, hi - lo, hi_sample - lo_sample);
            }
            // Strictly between the ends, so each round shrinks the span and cannot find the frame
            // at lo again.
            guess = std::clamp(guess, lo + 1, hi - 1);
            const int64_t span = hi - lo;
            Located found;
            const Status status = locate(guess, hi, &found);
            if (status == Status::kOk && found.header.first_sample <= target) {
                lo = found.pos;
                lo_sample = found.header.first_sample;
                if (target < lo_sample + found.header.block_size) break;  // it holds the target
            } else if (status == Status::kOk || status == Status::kEndOfStream) {
                // No frame at or before the target starts from the guess on, so hi drops to it.
                // With no frame found, the first one after the guess is still the one at hi, and
                // hi_sample holds.
                hi = guess;
                if (status == Status::kOk) hi_sample = found.header.first_sample;
            } else {
                return status;
            }
            // Where the bit rate is uneven, guesses by ratio can creep along one end; the next
            // guess is then the midpoint.
            bisect = 2 * (hi - lo) > span;
        }
    }
    pos_ = lo;
    return Status::kOk;
}

// Finds where the audio ends by walking the last frames, and keeps it as the upper end for
// rewind_to(). Returns 0 when no frame is found. The read position is untouched, but without a
// file size the walk covers the whole stream.
int64_t FlacFrames::find_end_sample() {
    const int64_t tail = 2 * static_cast<int64_t>(frame_size_bound_) + kTailSlack;
    const int64_t from = file_size_ > 0 ? std::max(first_frame_, file_size_ - tail) : first_frame_;
    Located frame;
    if (locate(from, -1, &frame) != Status::kOk) return 0;
    for (;;) {
        Located next;
        // Past the last frame no header parses, which ends the walk; so does damage or a read
        // error, and the last frame measured then counts as the end.
        if (frame_at(frame.pos + frame.size, &next) != Status::kOk) break;
        frame = next;
    }
    end_sample_ = frame.header.first_sample + frame.header.block_size;
    return end_sample_;
}

}  // namespace amplora::demux
