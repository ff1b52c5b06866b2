/*
 * Implements the resources a demuxer-based run holds: callback table, frame buffer and second file
 * handle. Each notes whether it was obtained, so a run can stop after any set-up step and release
 * just what it has. The bitstream record cleared at the end is shared state outside the run.
 */
#include "demux_pipeline_run.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "media_buffers.h"
#include "scmn_mfal_linux.h"

namespace amplora {

bool MfalTable::init(char *filename) {
    held_ = scmn_mfal_init(filename, &table_) == 0;
    return held_;
}

AnalysisResult MfalTable::refusal() const {
    const int open_error = mfal_open_error();
    if (open_error != 0) return {0, Reason::kCannotOpen, open_error};
    return {0, Reason::kUnreadableStream};
}

void MfalTable::free_holder() {
    // Both endings of a run free the holder and the destructor calls this again; held_ makes the
    // repeat do nothing.
    if (!held_) return;
    release_mfal_holder(&table_);
    held_ = false;
}

FrameBuffer::FrameBuffer()
    : TracedOwner<unsigned char *>("free", "framebuf",
                                   [](unsigned char *block) { std::free(block); }) {}

bool FrameBuffer::allocate(int max_frm_size) {
    // Widened before multiplying, so 600000000 gives 2400000000 and is refused below instead of
    // overflowing an int.
    const int64_t buf_len = int64_t{max_frm_size} * 4;
    if (buf_len <= 0 || buf_len > std::numeric_limits<int>::max()) return false;
    adopt(static_cast<unsigned char *>(std::malloc(static_cast<size_t>(buf_len))));
    size_ = static_cast<bool>(*this) ? static_cast<int>(buf_len) : 0;
    // A failed second allocation leaves previous_ null and does not change the result, which
    // depends on the main buffer alone.
    if (size_ > 0)
        previous_.reset(static_cast<unsigned char *>(std::malloc(static_cast<size_t>(buf_len))));
    previous_size_ = 0;
    return static_cast<bool>(*this);
}

void FrameBuffer::FreeBlock::operator()(unsigned char *block) const { std::free(block); }

void FrameBuffer::keep_as_previous(int status, unsigned int bytes) {
    // Cleared before the checks, so a failed, empty or oversized read cannot leave an older frame
    // to be handed on.
    previous_size_ = 0;
    if (!previous_ || status != 0 || bytes == 0 || bytes > static_cast<unsigned int>(size_)) return;
    std::memcpy(previous_.get(), get(), bytes);
    previous_size_ = static_cast<int>(bytes);
}

SecondHandle::SecondHandle()
    : TracedOwner<std::FILE *>("fclose", "fp", [](std::FILE *file) { std::fclose(file); }) {}

bool SecondHandle::open(const char *filename, int fail_priority) {
    adopt(std::fopen(filename, "rb"));
    if (!*this) {
        // Saved before logging, since the log call may itself change errno.
        open_error_ = errno;
        __android_log_print(fail_priority, AMPLORA_TAG, AMPLORA_PREFIX "@ fail to open file\n");
        return false;
    }
    std::fseek(get(), 0, SEEK_END);
    AMPLORA_LOGI("complete to fseek(fp, 0, SEEK_END)\n");
    return true;
}

void clear_bitstream_reserved_fields() {
    bitb.pddr = nullptr;
    bitb.err = 0;
}

}  // namespace amplora
