/*
 * Answers codec calls from scripts and keeps a log of them, without decoding anything. A test
 * fills the script globals, runs the engine, then reads the log, the last creation records and the
 * count of live handles. Decoders share one decode template and demuxers one frame-read template;
 * a per-codec counter picks the scripted answer for each call. All of this is global state, so
 * reset() has to run before a test sets its scripts, as it wipes them too.
 */
#include "scripted_codec.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace amplora::scripted {

DecoderScript mp3, aac, flac, wma;
DemuxScript aacf, flacf, wmf;

namespace {

std::vector<Call> recorded;
// Holds decoder, demuxer and ASF stream handles alike, so a leak of one of them shows as a
// non-zero live_handles().
std::set<const void *> live;
// The callback table each demuxer was created with, read again when it is deleted.
std::map<const void *, const SCMN_MFAL *> demux_tables;
int next_handle_id = 0;
// Handles are addresses of this array's elements: distinct, non-null and never dereferenced.
char handle_space[100000];

SMP123D_INIT_DSC mp3_init;
SAACD_INIT_DSC aac_init;
SFLACD_INIT_DSC flac_init;
SWMAD_INIT_DSC wma_init;

// The count belongs to the codec, not to a handle: a decoder deleted and created again goes on
// with the next step of the script, and only reset() returns it to step 0.
struct DecoderState {
    int calls = 0;
};
DecoderState mp3_state, aac_state, flac_state, wma_state;

// Counts frame reads whatever their status. Seeks leave it alone, so frame numbers do not start
// again after a seek to 0.
struct DemuxState {
    int frame_reads = 0;
};
DemuxState aacf_state, flacf_state, wmf_state;

void *new_handle() {
    void *handle = &handle_space[static_cast<size_t>(next_handle_id++) % sizeof(handle_space)];
    live.insert(handle);
    return handle;
}

// Erasing a handle that is not in the set, null included, does nothing, so a repeated deletion
// cannot hide another handle's leak; it shows only as an extra call in the log.
void end_handle(const void *handle) { live.erase(handle); }

// The reference points into the vector and holds only until the next record(), which may move the
// elements. Callers fill in the extra fields at once for that reason.
Call &record(const std::string &name, std::vector<int64_t> args = {}) {
    recorded.push_back(Call{name, std::move(args), {}, nullptr, nullptr, {}});
    return recorded.back();
}

// Runs one scripted decode; fills the status fields through the callback.
template <typename Stat, typename SetHz>
int decode(const char *name, DecoderScript &script, DecoderState &state, const void *handle,
           SCMN_BITB *bitb, SCMN_AUDB *audb, Stat *stat, SetHz set_hz) {
    // The counter is raised and the callback run before the step is chosen and the call logged. A
    // callback that blocks therefore holds a decode that calls() does not list yet, and a change
    // it makes to the steps still counts for this call.
    const int index = state.calls++;
    if (script.on_decode) script.on_decode(index);
    const DecodeStep &step = index < static_cast<int>(script.steps.size())
                                 ? script.steps[static_cast<size_t>(index)]
                                 : script.after_steps;
    // The logged arguments are the status about to be returned, the input size and bitb->mt, in
    // that order.
    Call &call = record(name, {step.ret, bitb->size, bitb->mt});
    call.addr = bitb->addr;
    call.handle = handle;
    // The input is copied because the caller may refill the same buffer for its next frame;
    // call.addr alone would then lead to other bytes.
    if (bitb->addr != nullptr && bitb->size > 0)
        call.input.assign(bitb->addr, bitb->addr + bitb->size);

    // Only fa, read and, where the record has it, hz are set, even when the step fails; other
    // status fields keep what the caller had in them.
    stat->fa = step.fa;
    stat->read = step.read >= 0 ? step.read : bitb->size;
    set_hz(stat, step.hz);
    // On an error, or with fa at 0, the sample buffer and its byte count stay as they were, so a
    // caller that reads them regardless sees the values of an earlier call.
    if (step.ret == 0 && step.fa != 0 && audb->a[0] != nullptr) {
        const size_t bytes = std::min<size_t>(step.samples.size() * 2, SCMN_AUDB_CAPACITY);
        for (size_t i = 0; i < bytes / 2; ++i) {
            // Samples go out low byte first whatever the host's order: -2 becomes 0xFFFE and is
            // stored as FE, FF.
            const uint16_t sample = static_cast<uint16_t>(step.samples[i]);
            audb->a[0][2 * i] = static_cast<unsigned char>(sample & 0xFF);
            audb->a[0][2 * i + 1] = static_cast<unsigned char>(sample >> 8);
        }
        // A scripted byte_count replaces the reported size only, not what was written: 1024
        // samples write 2048 bytes, yet a byte_count of 0 reports none.
        audb->b[0] = step.byte_count >= 0 ? step.byte_count : static_cast<int>(bytes);
    }
    return step.ret;
}

// Plays one scripted frame read. With a non-zero status nothing is written, so the buffer,
// *parsed_bytes and the times keep their earlier values.
template <typename Time>
int read_frame(const char *name, DemuxScript &script, DemuxState &state, unsigned char *buf,
               int buf_size, unsigned int *parsed_bytes, Time *start, Time *end) {
    const int index = state.frame_reads++;
    const int status = index < static_cast<int>(script.frame_statuses.size())
                           ? script.frame_statuses[static_cast<size_t>(index)]
                           : script.frame_status_after;
    Call &call = record(name, {buf_size, status});
    call.addr = buf;
    if (status == 0) {
        // The frame is cut to the caller's buffer: 100 scripted bytes into a buffer of 64 deliver
        // and report 64.
        const int bytes = std::min(script.frame_bytes, buf_size);
        if (buf != nullptr && bytes > 0) {
            std::memset(buf, 0, static_cast<size_t>(bytes));
            // The first read stores 1, the 255th stores 255, the 256th wraps to 0 and the 257th
            // stores 1 again.
            buf[0] = static_cast<unsigned char>((index + 1) & 0xFF);
        }
        *parsed_bytes = static_cast<unsigned int>(std::max(bytes, 0));
        if (start != nullptr) *start = 0;
        if (end != nullptr) *end = 0;
    }
    return status;
}

std::string table_file_name(const SCMN_MFAL *fal) {
    if (fal == nullptr || fal->pdata[0] == nullptr) return {};
    return std::string(static_cast<const char *>(fal->pdata[0]));
}

// Keeps the pointer, not a copy, so the table must outlive the demuxer: delete_demuxer reads it
// again.
void *new_demuxer(const SCMN_MFAL *fal) {
    void *handle = new_handle();
    demux_tables[handle] = fal;
    return handle;
}

// The deletion records the file name the table still holds: empty once the holder is gone.
void delete_demuxer(const char *name, const void *handle) {
    // The name is read before the entry is erased. A handle without an entry is still logged, with
    // an empty text.
    const auto table = demux_tables.find(handle);
    record(name).text = table != demux_tables.end() ? table_file_name(table->second) : "";
    demux_tables.erase(handle);
    end_handle(handle);
}

}  // namespace

// next_handle_id runs on, so a handle kept from before the reset differs from new ones until the
// 100000 addresses have been used up and wrap round.
void reset() {
    mp3 = aac = flac = wma = DecoderScript{};
    aacf = flacf = wmf = DemuxScript{};
    recorded.clear();
    live.clear();
    demux_tables.clear();
    mp3_state = aac_state = flac_state = wma_state = DecoderState{};
    aacf_state = flacf_state = wmf_state = DemuxState{};
    mp3_init = {};
    aac_init = {};
    flac_init = {};
    wma_init = {};
}

const std::vector<Call> &calls() { return recorded; }

// Returns copies, which stay valid while more calls are logged; references into calls() may not.
std::vector<Call> calls_named(const std::string &name) {
    std::vector<Call> found;
    for (const Call &call : recorded) {
        if (call.name == name) found.push_back(call);
    }
    return found;
}

std::vector<std::string> call_names() {
    std::vector<std::string> names;
    names.reserve(recorded.size());
    for (const Call &call : recorded) names.push_back(call.name);
    return names;
}

int live_handles() { return static_cast<int>(live.size()); }
const SMP123D_INIT_DSC &last_mp3_init() { return mp3_init; }
const SAACD_INIT_DSC &last_aac_init() { return aac_init; }
const SFLACD_INIT_DSC &last_flac_init() { return flac_init; }
const SWMAD_INIT_DSC &last_wma_init() { return wma_init; }

}  // namespace amplora::scripted

using namespace amplora::scripted;

extern "C" {

// The library start-up functions succeed whatever the scripts say; the log is what shows whether
// each was paired with its deinit.
int smp123_init(void) {
    record("smp123_init");
    return 0;
}
void smp123_deinit(void) { record("smp123_deinit"); }
int saac_init(void) {
    record("saac_init");
    return 0;
}
void saac_deinit(void) { record("saac_deinit"); }
int sflac_init(void) {
    record("sflac_init");
    return 0;
}
void sflac_deinit(void) { record("sflac_deinit"); }
int swma_init(void) {
    record("swma_init");
    return 0;
}
void swma_deinit(void) { record("swma_deinit"); }

// ---- Decoders ------------------------------------------------------------------------------

SMP123D smp123d_create(SMP123D_INIT_DSC *dsc, void *) {
    record("smp123d_create");
    // Stored before the failure check, so the creation record can be inspected after a scripted
    // failure too.
    mp3_init = *dsc;
    return mp3.fail_create ? nullptr : new_handle();
}
int smp123d_decode(SMP123D dec, SCMN_BITB *bitb, SCMN_AUDB *audb, SMP123D_STAT *stat) {
    return decode("smp123d_decode", mp3, mp3_state, dec, bitb, audb, stat,
                  [](SMP123D_STAT *s, int hz) { s->hz = hz; });
}
void smp123d_delete(SMP123D dec) {
    record("smp123d_delete");
    end_handle(dec);
}

SAACD saacd_create(SAACD_INIT_DSC *dsc, void *) {
    record("saacd_create");
    aac_init = *dsc;
    return aac.fail_create ? nullptr : new_handle();
}
int saacd_decode(SAACD dec, SCMN_BITB *bitb, SCMN_AUDB *audb, SAACD_STAT *stat) {
    return decode("saacd_decode", aac, aac_state, dec, bitb, audb, stat,
                  [](SAACD_STAT *s, int hz) { s->hz = hz; });
}
void saacd_delete(SAACD dec) {
    record("saacd_delete");
    end_handle(dec);
}

SFLACD sflacd_create(SFLACD_INIT_DSC *dsc, void *) {
    record("sflacd_create");
    flac_init = *dsc;
    return flac.fail_create ? nullptr : new_handle();
}
int sflacd_decode(SFLACD dec, SCMN_BITB *bitb, SCMN_AUDB *audb, SFLACD_STAT *stat) {
    return decode("sflacd_decode", flac, flac_state, dec, bitb, audb, stat,
                  [](SFLACD_STAT *s, int hz) { s->hz = hz; });
}
void sflacd_delete(SFLACD dec) {
    record("sflacd_delete");
    end_handle(dec);
}

SWMAD swmad_create(SWMAD_INIT_DSC *dsc, void *) {
    record("swmad_create");
    wma_init = *dsc;
    return wma.fail_create ? nullptr : new_handle();
}
int swmad_decode(SWMAD dec, SCMN_BITB *bitb, SCMN_AUDB *audb, SWMAD_STAT *stat) {
    // SWMAD_STAT has no sample rate field, so the step's hz is dropped here.
    return decode("swmad_decode", wma, wma_state, dec, bitb, audb, stat, [](SWMAD_STAT *, int) {});
}
void swmad_delete(SWMAD dec) {
    record("swmad_delete");
    end_handle(dec);
}

// ---- AAC demuxer ---------------------------------------------------------------------------

SAACFD saacfd_create(SCMN_MFAL *fal, SAACFD_INIT_DSC *, SAACFD_INFO *info, void *) {
    // The name is logged even when creation is scripted to fail; in that case *info is not touched
    // and no handle is made.
    record("saacfd_create").text = table_file_name(fal);
    if (aacf.fail_create) return nullptr;
    *info = SAACFD_INFO{};
    info->max_frm_size = aacf.max_frm_size;
    info->hz = aacf.hz;
    info->bits = aacf.bits;
    info->chans = aacf.chans;
    info->duration = aacf.duration;
    return new_demuxer(fal);
}
// Reports a length of 2 whatever the status, and leaves the buffer unwritten.
int saacfd_get_fmt(SAACFD, unsigned char *, int buf_size, int *size) {
    record("saacfd_get_fmt", {buf_size});
    if (size != nullptr) *size = 2;
    return aacf.get_fmt_status;
}
int saacfd_seek(SAACFD, SAACF_TIME *time, SAACF_TIME *keytime) {
    record("saacfd_seek", {*time});
    if (keytime != nullptr) *keytime = *time;
    return aacf.seek_status;
}
int saacfd_get_frm(SAACFD, unsigned char *buf, int buf_size, unsigned int *parsed_bytes,
                   SAACF_TIME *start, SAACF_TIME *end) {
    return read_frame("saacfd_get_frm", aacf, aacf_state, buf, buf_size, parsed_bytes, start, end);
}
void saacfd_delete(SAACFD demux) { delete_demuxer("saacfd_delete", demux); }

// ---- FLAC demuxer --------------------------------------------------------------------------

SFLACFD sflacfd_create(SCMN_MFAL *fal, SFLACFD_INIT_DSC *, SFLACFD_INFO *info, void *) {
    record("sflacfd_create").text = table_file_name(fal);
    if (flacf.fail_create) return nullptr;
    *info = SFLACFD_INFO{};
    info->max_frm_size = flacf.max_frm_size;
    info->hz = flacf.hz;
    info->bits = flacf.bits;
    info->chans = flacf.chans;
    info->duration = flacf.duration;
    return new_demuxer(fal);
}
int sflacfd_get_fmt(SFLACFD, unsigned char *buf, int *size) {
    // Logs 0 for a length query and 1 for a call with a buffer, the opposite of the flag
    // swmfd_get_format logs.
    record("sflacfd_get_fmt", {buf == nullptr ? 0 : 1});
    if (size != nullptr) *size = 34;
    return flacf.get_fmt_status;
}
int sflacfd_seek(SFLACFD, SFLACF_TIME *time, SFLACF_TIME *keytime) {
    record("sflacfd_seek", {*time});
    if (keytime != nullptr) *keytime = *time;
    return flacf.seek_status;
}
int sflacfd_get_frm(SFLACFD, unsigned char *buf, int buf_size, unsigned int *parsed_bytes,
                    SFLACF_TIME *start, SFLACF_TIME *end) {
    return read_frame("sflacfd_get_frm", flacf, flacf_state, buf, buf_size, parsed_bytes, start,
                      end);
}
void sflacfd_delete(SFLACFD demux) { delete_demuxer("sflacfd_delete", demux); }

// ---- ASF demuxer ---------------------------------------------------------------------------

SWMFD swmfd_create(SCMN_MFAL *fal, SWMFD_INIT_DSC *, SWMFD_INFO *info, void *) {
    record("swmfd_create").text = table_file_name(fal);
    if (wmf.fail_create) return nullptr;
    *info = SWMFD_INFO{};
    info->strm_cnt = wmf.strm_cnt;
    info->duration = wmf.duration;
    return new_demuxer(fal);
}
// Handles both uses of the call. With 10 bytes of codec_data, a null buf sets *size to 10 and
// returns 0 whatever get_fmt_status says; a capacity of 4 is refused with *size still 4; a
// capacity of 10 or more copies the data and returns the scripted status.
int swmfd_get_format(SWMFD, int index, unsigned char *buf, int *size) {
    // Read first, because *size is both the capacity on entry and the length on return.
    const int capacity = *size;
    record("swmfd_get_format", {index, buf == nullptr ? 1 : 0, capacity});
    const int length = static_cast<int>(wmf.codec_data.size());
    if (buf == nullptr) {
        *size = length;
        return 0;
    }
    if (capacity < length) return SWMFD_ERR_BUFFER_TOO_SMALL;
    std::copy(wmf.codec_data.begin(), wmf.codec_data.end(), buf);
    *size = length;
    return wmf.get_fmt_status;
}
void swmfd_delete(SWMFD demux) { delete_demuxer("swmfd_delete", demux); }

// A stream gets a handle of its own beside the demuxer's, so live_handles() returns to its earlier
// value only after both swmfds_close and swmfd_delete.
SWMFDS swmfds_open(SWMFD, int index, int flags) {
    record("swmfds_open", {index, flags});
    return wmf.fail_stream_open ? nullptr : new_handle();
}
int swmfds_get_info_aud(SWMFDS, SWMFDS_INFO_AUD *info) {
    // Logs the scripted status, as the call has no scalar argument. The record is filled in even
    // when that status is a failure.
    record("swmfds_get_info_aud", {wmf.info_aud_status});
    *info = SWMFDS_INFO_AUD{};
    info->fourcc = wmf.fourcc;
    info->max_frm_size = wmf.max_frm_size;
    info->hz = wmf.hz;
    info->bits = wmf.bits;
    info->chans = wmf.chans;
    info->avg_bytes_per_sec = wmf.avg_bytes_per_sec;
    info->blk_align = wmf.blk_align;
    info->duration = wmf.duration;
    return wmf.info_aud_status;
}
int swmfds_seek(SWMFDS, SWMF_TIME *time, SWMF_TIME *keytime, void *) {
    record("swmfds_seek", {*time});
    if (keytime != nullptr) *keytime = *time;
    return wmf.seek_status;
}
int swmfds_get_frm(SWMFDS, unsigned char *buf, int buf_size, unsigned int *parsed_bytes,
                   SWMF_TIME *start, SWMF_TIME *end, void *) {
    return read_frame("swmfds_get_frm", wmf, wmf_state, buf, buf_size, parsed_bytes, start, end);
}
void swmfds_close(SWMFDS strm) {
    record("swmfds_close");
    end_handle(strm);
}

}  // extern "C"
