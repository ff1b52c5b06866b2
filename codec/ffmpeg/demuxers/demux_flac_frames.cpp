#include "demux_flac_frames.h"

#include <algorithm>
#include <climits>
#include <cstring>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/mathematics.h>
}

namespace amplora::codec {
namespace {

constexpr size_t kMaxHeaderSize = 16;  // sync to CRC-8 with the longest number and fields
constexpr size_t kMinHeaderSize = 6;
// The first look at a frame or for a sync code; it grows as long as a frame needs.
constexpr size_t kFirstLook = 4 * 1024;
// Beyond the frames the tail could hold, where the search for the last frame starts.
constexpr int64_t kTailSlack = 64 * 1024;
// A long walk drops the starts it has passed once this many have gathered.
constexpr size_t kStartsKeptBeforeOpen = 1024;

constexpr int kRates[12] = {0,     88200, 176400, 192000, 8000,  16000,
                            22050, 24000, 32000,  44100,  48000, 96000};
constexpr int kBits[8] = {0, 8, 12, -1, 16, 20, 24, 32};  // -1: reserved

// What a start's frame must be followed by to be confirmed: a header of the same blocking
// strategy with the next frame number (or first sample).
int64_t tag_of(bool variable, int64_t number) { return number * 2 + (variable ? 1 : 0); }

// The codes of a frame header's first four bytes.
struct HeaderCodes {
    bool variable = false;  // blocking strategy
    int block_code = 0;
    int rate_code = 0;
    int assignment = 0;  // channel assignment
    int bits_code = 0;
};

// False when a code is reserved or invalid.
bool read_codes(const uint8_t *p, HeaderCodes *codes) {
    codes->variable = (p[1] & 0x01) != 0;
    codes->block_code = p[2] >> 4;
    codes->rate_code = p[2] & 0x0F;
    codes->assignment = p[3] >> 4;
    codes->bits_code = (p[3] >> 1) & 0x07;
    return codes->block_code != 0 && codes->rate_code != 15 && codes->assignment < 11 &&
           (p[3] & 0x01) == 0 && kBits[codes->bits_code] >= 0;
}

// The frame or sample number at p[*i], UTF-8 coded; moves *i past it. p[*i] is there.
bool read_coded_number(const uint8_t *p, size_t available, bool variable, size_t *i,
                       int64_t *number) {
    const uint8_t lead = p[(*i)++];
    int extra = 0;
    if (lead < 0x80) {
        *number = lead;
    } else {
        int ones = 0;
        while (ones < 8 && (lead & (0x80 >> ones)) != 0) ++ones;
        if (ones < 2 || ones > 7) return false;
        extra = ones - 1;
        *number = lead & (0xFF >> (ones + 1));
    }
    if (!variable && extra > 5) return false;  // frame numbers have at most 31 bits
    if (*i + static_cast<size_t>(extra) > available) return false;
    for (int k = 0; k < extra; ++k) {
        const uint8_t c = p[(*i)++];
        if ((c & 0xC0) != 0x80) return false;
        *number = (*number << 6) | (c & 0x3F);
    }
    return true;
}

// The block size the code names, or the one that follows at p[*i] (codes 6 and 7, then *i moves
// past it).
bool read_block_size(const uint8_t *p, size_t available, int block_code, size_t *i,
                     int *block_size) {
    if (block_code == 1) {
        *block_size = 192;
    } else if (block_code <= 5) {
        *block_size = 576 << (block_code - 2);
    } else if (block_code == 6) {
        if (*i + 1 > available) return false;
        *block_size = p[*i] + 1;
        *i += 1;
    } else if (block_code == 7) {
        if (*i + 2 > available) return false;
        *block_size = ((p[*i] << 8) | p[*i + 1]) + 1;
        *i += 2;
    } else {
        *block_size = 256 << (block_code - 8);
    }
    return true;
}

// The sample rate the code names, or the one that follows at p[*i] (codes 12 to 14, then *i
// moves past it); 0 for code 0, which leaves it to STREAMINFO.
bool read_sample_rate(const uint8_t *p, size_t available, int rate_code, size_t *i, int *rate) {
    *rate = kRates[rate_code < 12 ? rate_code : 0];
    if (rate_code < 12) return true;
    const size_t field = rate_code == 12 ? 1 : 2;
    if (*i + field > available) return false;
    const int value = field == 1 ? p[*i] : (p[*i] << 8) | p[*i + 1];
    *rate = rate_code == 12 ? value * 1000 : rate_code == 13 ? value : value * 10;
    *i += field;
    return true;
}

// Whether a frame with these fields belongs to the stream STREAMINFO describes.
bool belongs_to(const FlacStreamInfo &info, const HeaderCodes &codes, int block_size, int rate) {
    const int channels = codes.assignment < 8 ? codes.assignment + 1 : 2;
    return channels == info.channels &&
           (codes.bits_code == 0 || kBits[codes.bits_code] == info.bits) &&
           (codes.rate_code == 0 || rate == info.sample_rate) && block_size <= info.max_block_size;
}

}  // namespace

bool FlacStreamInfo::parse(const uint8_t *p, int size, FlacStreamInfo *info) {
    if (p == nullptr || size < kFlacStreamInfoSize) return false;
    info->min_block_size = (p[0] << 8) | p[1];
    info->max_block_size = (p[2] << 8) | p[3];
    info->min_frame_size = (p[4] << 16) | (p[5] << 8) | p[6];
    info->max_frame_size = (p[7] << 16) | (p[8] << 8) | p[9];
    info->sample_rate = (p[10] << 12) | (p[11] << 4) | (p[12] >> 4);
    info->channels = ((p[12] >> 1) & 0x07) + 1;
    info->bits = (((p[12] & 0x01) << 4) | (p[13] >> 4)) + 1;
    info->total_samples = (static_cast<int64_t>(p[13] & 0x0F) << 32) |
                          (static_cast<int64_t>(p[14]) << 24) | (p[15] << 16) | (p[16] << 8) |
                          p[17];
    return info->sample_rate > 0 && info->max_block_size > 0 && info->bits >= 4;
}

int flac_worst_case_frame_size(int block_size, int channels, int bits) {
    int64_t count = 16;                                              // frame header
    count += static_cast<int64_t>(channels) * ((7 + bits + 7) / 8);  // subframe headers
    if (channels == 2) {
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
    // STREAMINFO may claim a larger maximum (up to 16 MiB), but no encoder writes a frame larger
    // than its verbatim coding, and the headers found are held to STREAMINFO's block size.
    frame_size_bound_bytes_ =
        flac_worst_case_frame_size(info.max_block_size, info.channels, info.bits);
    first_frame_ = first_frame;
    file_size_ = file_size;
    end_sample_ = info.total_samples;
    strategy_known_ = false;
    window_.reset(io);
    scanned_bytes_ = -1;  // no search to go on from
    pos_ = first_frame;
    at_end_ = false;
    pending_ = false;
    have_current_ = false;
}

bool FlacFrames::parse_header(const uint8_t *p, size_t available, FlacFrameHeader *header) const {
    if (available < kMinHeaderSize || !is_frame_sync(p)) return false;
    HeaderCodes codes;
    if (!read_codes(p, &codes)) return false;
    if (strategy_known_ && codes.variable != variable_) return false;
    size_t i = 4;
    int64_t number = 0;
    int block_size = 0;
    int rate = 0;
    if (!read_coded_number(p, available, codes.variable, &i, &number) ||
        !read_block_size(p, available, codes.block_code, &i, &block_size) ||
        !read_sample_rate(p, available, codes.rate_code, &i, &rate))
        return false;
    // The CRC-8 of the header's bytes follows them.
    if (i + 1 > available || crc8(p, i + 1) != 0) return false;
    if (!belongs_to(info_, codes, block_size, rate)) return false;

    header->variable = codes.variable;
    header->number = number;
    header->block_size = block_size;
    header->size = static_cast<int>(i + 1);
    // Every frame of a fixed-block stream but the last has the nominal size, whatever minimum
    // STREAMINFO states (some encoders count the short last frame in it).
    header->first_sample = codes.variable ? number : number * info_.max_block_size;
    return true;
}

Status FlacFrames::frame_at(int64_t pos, Located *out) {
    const Status status = search(pos, pos + 1, out);
    return status == Status::kEndOfStream ? Status::kInvalidData : status;
}

Status FlacFrames::locate(int64_t from, int64_t until, Located *out) {
    return search(from, until < 0 ? INT64_MAX : until, out);
}

Status FlacFrames::search(int64_t from_bytes, int64_t until_bytes, Located *out) {
    // A search that goes on where the last one stands (the next frame of a walk) takes up its
    // starts and ends instead of looking at the same bytes again.
    if (from_bytes < search_from_bytes_ || from_bytes > scanned_bytes_)
        restart_search_at(from_bytes);
    size_t next = first_start_at_or_after(from_bytes);
    for (;;) {
        for (; next < ends_.size(); ++next) {
            if (ends_[next].pos_bytes >= until_bytes) return Status::kEndOfStream;
            bool found = false;
            if (!settle(next, &found, out)) break;
            if (found) return Status::kOk;
        }
        if (next == ends_.size()) {
            if (end_of_file_key_ >= 0 || scanned_bytes_ >= until_bytes) return Status::kEndOfStream;
            // Every start is ruled out: the bytes looked at can go.
            restart_search_at(scanned_bytes_);
            next = 0;
        } else if (next >= kStartsKeptBeforeOpen) {
            ends_.drop_first(next);
            start_headers_.erase(start_headers_.begin(),
                                 start_headers_.begin() + static_cast<std::ptrdiff_t>(next));
            next = 0;
        }
        const Status status = scan_on(next);
        if (status != Status::kOk) return status;
    }
}

size_t FlacFrames::first_start_at_or_after(int64_t pos_bytes) const {
    size_t lo = 0;
    size_t hi = ends_.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (ends_[mid].pos_bytes < pos_bytes) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

Status FlacFrames::scan_on(size_t open_index) {
    const FrameEnds::Start *open = open_index < ends_.size() ? &ends_[open_index] : nullptr;
    // The view starts at the first open start (the frame handed out next) or, with none, where
    // the scan stands; it doubles until that start is settled.
    const int64_t window_pos_bytes = open != nullptr ? open->pos_bytes : crc_fed_bytes_;
    const int64_t held_bytes = scanned_bytes_ - window_pos_bytes;
    int64_t want = held_bytes + static_cast<int64_t>(kMaxHeaderSize) +
                   std::max(held_bytes, static_cast<int64_t>(kFirstLook));
    if (open != nullptr) {
        want = std::min(want, open->latest_end_bytes + 1 + static_cast<int64_t>(kMaxHeaderSize) -
                                  window_pos_bytes);
    }
    const size_t want_bytes = static_cast<size_t>(want);
    const uint8_t *d = nullptr;
    size_t n = 0;
    const Status status = view(window_pos_bytes, want_bytes, &d, &n);
    if (status != Status::kOk) return status;
    const bool at_eof = n < want_bytes;
    const int64_t window_end_bytes = window_pos_bytes + static_cast<int64_t>(n);
    if (window_end_bytes < crc_fed_bytes_) return Status::kFileIo;  // the file shrank meanwhile
    // A sync code needs the whole header after it in view, except at the end of the file.
    const int64_t scan_end_bytes =
        at_eof ? window_end_bytes : window_end_bytes - static_cast<int64_t>(kMaxHeaderSize);
    const bool open_confirmed = scan_sync_codes(d, window_pos_bytes, n, scan_end_bytes, open_index);
    if (at_eof && !open_confirmed) {
        feed_keys_to(d, window_pos_bytes, window_end_bytes);
        end_of_file_key_ = keys_.key();
    }
    return Status::kOk;
}

void FlacFrames::restart_search_at(int64_t pos_bytes) {
    ends_.clear();
    start_headers_.clear();
    keys_.reset();
    search_from_bytes_ = scanned_bytes_ = crc_fed_bytes_ = pos_bytes;
    end_of_file_key_ = -1;
}

void FlacFrames::feed_keys_to(const uint8_t *window, int64_t window_pos_bytes, int64_t pos_bytes) {
    keys_.feed(window + (crc_fed_bytes_ - window_pos_bytes),
               static_cast<size_t>(pos_bytes - crc_fed_bytes_));
    crc_fed_bytes_ = pos_bytes;
}

bool FlacFrames::scan_sync_codes(const uint8_t *window, int64_t window_pos_bytes,
                                 size_t window_bytes, int64_t scan_end_bytes, size_t open_index) {
    const size_t end = static_cast<size_t>(scan_end_bytes - window_pos_bytes);
    size_t i = static_cast<size_t>(scanned_bytes_ - window_pos_bytes);
    while (i < end) {
        const void *hit = std::memchr(window + i, 0xFF, end - i);
        if (hit == nullptr) break;
        const size_t q = static_cast<size_t>(static_cast<const uint8_t *>(hit) - window);
        i = q + 1;
        if (q + 1 >= window_bytes || !is_frame_sync(window + q)) continue;

        const int64_t q_bytes = window_pos_bytes + static_cast<int64_t>(q);
        // Before the first start no key is compared with another: the keys begin at it.
        if (ends_.size() == 0) {
            keys_.reset();
            crc_fed_bytes_ = q_bytes;
        }
        feed_keys_to(window, window_pos_bytes, q_bytes);
        const uint16_t key = keys_.key();
        FlacFrameHeader header;
        const bool parsed = parse_header(window + q, window_bytes - q, &header);
        ends_.end_at(q_bytes, key,
                     parsed ? tag_of(header.variable, header.number) : FrameEnds::kNoHeader);
        if (parsed) add_start(q_bytes, key, header);
        // The search's answer is known once the next frame's header confirms the open start.
        if (open_index < ends_.size() && ends_[open_index].confirmed_end_bytes >= 0) {
            scanned_bytes_ = std::max(scanned_bytes_, q_bytes + 1);
            return true;
        }
    }
    scanned_bytes_ = std::max(scanned_bytes_, scan_end_bytes);
    return false;
}

void FlacFrames::add_start(int64_t pos_bytes, uint16_t key, const FlacFrameHeader &header) {
    FrameEnds::Start start;
    start.pos_bytes = pos_bytes;
    start.earliest_end_bytes = pos_bytes + header.size + 1;  // at least one byte of subframe
    start.latest_end_bytes = pos_bytes + frame_size_bound_bytes_;
    start.key = key;
    const int64_t next_number =
        header.variable ? header.number + header.block_size : header.number + 1;
    start.follower_tag = tag_of(header.variable, next_number);
    ends_.add(start);
    start_headers_.push_back(header);
}

bool FlacFrames::settle(size_t index, bool *found, Located *out) const {
    const bool at_eof = end_of_file_key_ >= 0;
    const FrameEnds::Start &start = ends_[index];
    const FlacFrameHeader &header = start_headers_[index];
    const auto frame_to = [&](int64_t end_bytes) {
        *out = {start.pos_bytes, static_cast<int>(end_bytes - start.pos_bytes), header};
        *found = true;
        return true;
    };
    if (start.confirmed_end_bytes >= 0) return frame_to(start.confirmed_end_bytes);
    if (!at_eof && scanned_bytes_ <= start.latest_end_bytes) return false;  // an end may follow
    // The last frame of the file ends at its end.
    const int64_t eof_bytes = crc_fed_bytes_;
    if (at_eof && end_of_file_key_ == start.key && eof_bytes <= start.latest_end_bytes &&
        eof_bytes > start.pos_bytes + header.size + 2)
        return frame_to(eof_bytes);
    // No next frame confirms the end (it is damaged, or the numbering jumps): the first place
    // where the CRC closes is taken.
    if (start.first_zero_end_bytes >= 0) return frame_to(start.first_zero_end_bytes);
    *found = false;
    return true;
}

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
            scanned_bytes_ = -1;  // headers of the other strategy no longer parse
        }
    }
    const uint8_t *d = nullptr;
    size_t n = 0;
    const Status status = view(current_.pos, static_cast<size_t>(current_.size), &d, &n);
    if (status != Status::kOk) return status;
    if (n < static_cast<size_t>(current_.size)) return Status::kFileIo;
    frame->data = d;
    frame->size = current_.size;
    frame->start = samples_to_time(current_.header.first_sample, info_.sample_rate);
    frame->end = samples_to_time(current_.header.first_sample + current_.header.block_size,
                                 info_.sample_rate);
    frame->pos = current_.pos;
    return Status::kOk;
}

void FlacFrames::consume() {
    if (!pending_) return;
    pos_ = current_.pos + current_.size;
    pending_ = false;
}

Status FlacFrames::rewind_to(int64_t time) {
    pending_ = false;
    at_end_ = false;
    const int64_t target_samples = time_to_samples(time, info_.sample_rate);
    if (info_.total_samples > 0 && target_samples >= info_.total_samples) {
        at_end_ = true;
        return Status::kEndOfStream;
    }
    Bracket bracket;
    Status status = bracket_target(target_samples, &bracket);
    if (status == Status::kOk && !ends_after(bracket.lo_header, target_samples) && file_size_ > 0)
        status = narrow_bracket(target_samples, &bracket);
    if (status != Status::kOk) return status;
    pos_ = bracket.lo_pos_bytes;
    return Status::kOk;
}

bool FlacFrames::ends_after(const FlacFrameHeader &header, int64_t target_samples) {
    return target_samples < header.first_sample + header.block_size;
}

Status FlacFrames::bracket_target(int64_t target_samples, Bracket *bracket) {
    // The frame last read when the target lies after its start (an analysis steps forward),
    // else the first frame of the file.
    if (have_current_ && current_.header.first_sample <= target_samples) {
        bracket->lo_pos_bytes = current_.pos;
        bracket->lo_header = current_.header;
    } else {
        bracket->lo_pos_bytes = first_frame_;
        const uint8_t *d = nullptr;
        size_t n = 0;
        const Status status = view(first_frame_, kMaxHeaderSize, &d, &n);
        if (status != Status::kOk) return status;
        if (!parse_header(d, n, &bracket->lo_header)) bracket->lo_header = FlacFrameHeader{};
    }
    bracket->hi_pos_bytes = file_size_;
    bracket->hi_first_sample = end_sample_;
    return Status::kOk;
}

Status FlacFrames::narrow_bracket(int64_t target_samples, Bracket *bracket) {
    int64_t &lo_bytes = bracket->lo_pos_bytes;
    int64_t &hi_bytes = bracket->hi_pos_bytes;
    int64_t lo_first_sample = bracket->lo_header.first_sample;
    int64_t &hi_first_sample = bracket->hi_first_sample;
    bool bisect = false;  // set when a guess did not halve the span
    for (;;) {
        const bool rated = hi_first_sample > lo_first_sample;
        // Walking the frames is cheaper than another guess once a few frames are left.
        const int64_t frame_bytes = rated ? av_rescale(hi_bytes - lo_bytes, info_.max_block_size,
                                                       hi_first_sample - lo_first_sample)
                                          : frame_size_bound_bytes_;
        if (hi_bytes - lo_bytes <= 2 * frame_bytes + static_cast<int64_t>(kMaxHeaderSize) ||
            hi_bytes - lo_bytes < 2)  // no place between them to guess at
            return Status::kOk;
        // Aim at the frame before the target's, so that the frame found there is at or before
        // the target's.
        int64_t guess_bytes = lo_bytes + (hi_bytes - lo_bytes) / 2;
        if (rated && !bisect) {
            const int64_t aim_samples =
                std::max<int64_t>(target_samples - info_.max_block_size - lo_first_sample, 0);
            guess_bytes = lo_bytes + av_rescale(aim_samples, hi_bytes - lo_bytes,
                                                hi_first_sample - lo_first_sample);
        }
        guess_bytes = std::clamp(guess_bytes, lo_bytes + 1, hi_bytes - 1);
        const int64_t span_bytes = hi_bytes - lo_bytes;
        Located found;
        const Status status = locate(guess_bytes, hi_bytes, &found);
        if (status == Status::kOk && found.header.first_sample <= target_samples) {
            lo_bytes = found.pos;
            lo_first_sample = found.header.first_sample;
            if (ends_after(found.header, target_samples)) return Status::kOk;
        } else if (status == Status::kOk || status == Status::kEndOfStream) {
            hi_bytes = guess_bytes;
            if (status == Status::kOk) hi_first_sample = found.header.first_sample;
        } else {
            return status;
        }
        bisect = 2 * (hi_bytes - lo_bytes) > span_bytes;
    }
}

int64_t FlacFrames::find_end_sample() {
    const int64_t tail = 2 * static_cast<int64_t>(frame_size_bound_bytes_) + kTailSlack;
    const int64_t from = file_size_ > 0 ? std::max(first_frame_, file_size_ - tail) : first_frame_;
    Located frame;
    if (locate(from, -1, &frame) != Status::kOk) return 0;
    for (;;) {
        Located next;
        if (frame_at(frame.pos + frame.size, &next) != Status::kOk) break;
        frame = next;
    }
    end_sample_ = frame.header.first_sample + frame.header.block_size;
    return end_sample_;
}

}  // namespace amplora::codec
