/*
 * Runs the engine's analysis of one song twice and sets the peak level of each decoded frame
 * beside that of the same frame in a full decode. compare_with_full_decode fills a shared record,
 * the wrapped decode calls read and update it through observe, and the results are copied out
 * after each run. In the second run observe also overwrites the codec's output, so the engine
 * works on the full decode's samples. The record and the engine's audb are globals, so one
 * comparison must end before the next begins.
 */
#include "pipeline_reference.h"

#include <algorithm>
#include <cstring>

#include "amplora/amplora.h"
#include "codec/saac.h"
#include "codec/sflac.h"
#include "codec/smp123.h"
#include "codec/swma.h"
#include "decode_media.h"
#include "media_buffers.h"

namespace amplora::test {
namespace {

// The song under analysis, its full decode, and what the decode calls saw.
struct Reference {
    // Both pointers refer to locals of compare_with_full_decode, which clears the record before it
    // returns.
    const MediaStream *stream = nullptr;
    const FullDecode *full = nullptr;
    bool substitute = false;  // hand the engine the full decode's audio of each frame
    size_t cursor = 0;        // frames are sampled in file order: search on from the last one
    int unmatched = 0;
    std::vector<int> ours, theirs;  // peak level per decoded frame
    int64_t last_start = 0;         // of the last frame decoded, in samples per channel
};
Reference reference;

// The stream frame whose bytes start the decode call's input, or -1.
long locate(const unsigned char *addr, int size) {
    const auto &frames = reference.stream->frames;
    for (size_t tried = 0; tried < frames.size(); ++tried) {
        // With 10 frames and the cursor at 7 the order is 7, 8, 9, 0 and on. Among frames with
        // equal bytes, the first at or after the last match wins.
        const size_t j = (reference.cursor + tried) % frames.size();
        const auto &bytes = frames[j].bytes;
        // The input may run on past the frame, so only the frame's own length is compared.
        // Skipping longer frames keeps memcmp inside the input, and an empty frame would match
        // anything.
        if (bytes.empty() || bytes.size() > static_cast<size_t>(size)) continue;
        if (std::memcmp(bytes.data(), addr, bytes.size()) == 0) {
            reference.cursor = j;
            return static_cast<long>(j);
        }
    }
    return -1;
}

int peak_of(const unsigned char *bytes, int size) {
    return peak_level(std::span<const uint8_t>(bytes, static_cast<size_t>(size)));
}

template <typename Stat> void observe(SCMN_BITB *bitb, SCMN_AUDB *audb, const Stat *stat, int ret) {
    // Calls that failed, consumed nothing or gave no audio count neither as levels nor as
    // unmatched.
    if (ret != 0 || stat->read == 0 || stat->fa == 0) return;
    const long j = locate(bitb->addr, bitb->size);
    if (j < 0) {
        ++reference.unmatched;
        return;
    }
    const FullDecode &full = *reference.full;
    const int64_t start = full.frame_start[static_cast<size_t>(j)];
    reference.last_start = start;
    // The entry at j + 1 exists for the last frame too, since frame_start ends with the end of the
    // audio.
    const auto audio = full.audio(start, full.frame_start[static_cast<size_t>(j) + 1] - start);
    reference.ours.push_back(peak_of(audb->a[0], audb->b[0]));
    reference.theirs.push_back(peak_level(audio));
    if (!reference.substitute) return;
    // The span counts samples over all channels: a stereo frame of 1152 per channel is 2304
    // samples, so 4608 bytes. The length in b[0] must follow, or the engine would read the codec's
    // leftovers as audio.
    const size_t bytes = std::min<size_t>(audio.size() * 2, SCMN_AUDB_CAPACITY);
    std::memcpy(audb->a[0], audio.data(), bytes);
    audb->b[0] = static_cast<int>(bytes);
}

}  // namespace
}  // namespace amplora::test

using amplora::test::observe;

// The engine's decode calls come here (the bench is linked with --wrap for each).
extern "C" {
// The linker binds the __real_ names to the library's own functions; calling the plain name here
// would lead back into the wrapper.
int __real_smp123d_decode(SMP123D, SCMN_BITB *, SCMN_AUDB *, SMP123D_STAT *);
int __real_saacd_decode(SAACD, SCMN_BITB *, SCMN_AUDB *, SAACD_STAT *);
int __real_sflacd_decode(SFLACD, SCMN_BITB *, SCMN_AUDB *, SFLACD_STAT *);
int __real_swmad_decode(SWMAD, SCMN_BITB *, SCMN_AUDB *, SWMAD_STAT *);

int __wrap_smp123d_decode(SMP123D d, SCMN_BITB *b, SCMN_AUDB *a, SMP123D_STAT *s) {
    const int ret = __real_smp123d_decode(d, b, a, s);
    observe(b, a, s, ret);
    return ret;
}
int __wrap_saacd_decode(SAACD d, SCMN_BITB *b, SCMN_AUDB *a, SAACD_STAT *s) {
    const int ret = __real_saacd_decode(d, b, a, s);
    observe(b, a, s, ret);
    return ret;
}
int __wrap_sflacd_decode(SFLACD d, SCMN_BITB *b, SCMN_AUDB *a, SFLACD_STAT *s) {
    const int ret = __real_sflacd_decode(d, b, a, s);
    observe(b, a, s, ret);
    return ret;
}
int __wrap_swmad_decode(SWMAD d, SCMN_BITB *b, SCMN_AUDB *a, SWMAD_STAT *s) {
    const int ret = __real_swmad_decode(d, b, a, s);
    observe(b, a, s, ret);
    return ret;
}
}

namespace amplora::test {
namespace {

double format_offset(const std::string &path) {
    // Only three characters are compared, so "song.flac" is recognised by "lac" and gets 12. A
    // path shorter than that makes substr throw.
    const std::string ext = path.substr(path.size() - 3);
    if (ext == "aac") return 7.0;
    if (ext == "lac") return 12.0;
    if (ext == "wma") return 11.0;
    return 0.0;
}

// The engine's figure, less the format's offset (so 0 stays 0).
int analyse(const std::string &path) {
    std::vector<unsigned char> decoded(SCMN_AUDB_CAPACITY);
    audb.a[0] = decoded.data();
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    const int figure = vedur_autovolume_from_pcm(name.data(), 200);
    // The buffer is freed on return, so the global must not keep its address.
    audb.a[0] = nullptr;
    // A figure of 95 for an .aac file gives 88, while 0 is passed on as it is and does not become
    // -7.
    return figure == 0 ? 0 : figure - static_cast<int>(format_offset(path));
}

}  // namespace

PipelineComparison compare_with_full_decode(const std::string &path) {
    const MediaStream stream = read_media(path);
    const FullDecode full = decode_all(stream);
    PipelineComparison c;
    reference = Reference{&stream, &full, false, 0, 0, {}, {}, 0};
    c.ours = analyse(path);
    c.our_levels = reference.ours;
    const auto rate = static_cast<double>(std::max(full.sample_rate, 1));
    c.last_sampled = static_cast<double>(reference.last_start) / rate;
    c.length = static_cast<double>(full.frame_start.back()) / rate;
    c.full_levels = reference.theirs;
    c.unmatched = reference.unmatched;
    // This wipes what the first run saw, so its levels, last position and unmatched count have to
    // be copied out above. The cursor returns to 0 because the song is sampled from its start
    // again.
    reference = Reference{&stream, &full, true, 0, 0, {}, {}, 0};
    c.full = analyse(path);
    reference = Reference{};
    return c;
}

}  // namespace amplora::test
