/*
 * Adds the shared trace lines around the pipelines' decode failures and gains allocation.
 */
#include "pipeline_common.h"

#include <cstdint>

#include "amplora_log.h"
#include "media_buffers.h"

namespace amplora {

int handle_as_int(const void *handle) {
    // By way of intptr_t, since a pointer wider than int cannot be cast to it directly; upper bits
    // are dropped.
    return static_cast<int>(reinterpret_cast<intptr_t>(handle));
}

void log_decode_failure(std::span<const StatusLine> decoder_table, int ret, const char *otherwise) {
    AMPLORA_LOGE("@ ret != 0 || (int)stat.read == 0,  ret = %d\n", ret);
    log_status(decoder_table, ret, otherwise);
}

bool allocate_run_gains(FrameGains &gains) {
    // mMaxFrames must still hold the capacity here, before record_final_count replaces it.
    const bool allocated = gains.allocate(mMaxFrames);
    AMPLORA_LOGI("complete malloc process...\n");
    if (!allocated) AMPLORA_LOGE("@ mFrameGains is not memory allocated.\n");
    return allocated;
}

}  // namespace amplora
