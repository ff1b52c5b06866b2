// FFmpeg's own messages about damaged input would go to stderr of the app; the analysis reports
// through its own log, so the codec libraries keep FFmpeg quiet.
#ifndef AMPLORA_CODEC_FFMPEG_LOG_H
#define AMPLORA_CODEC_FFMPEG_LOG_H

extern "C" {
#include <libavutil/log.h>
}

namespace amplora::codec {
inline void keep_ffmpeg_quiet() { av_log_set_level(AV_LOG_QUIET); }
}  // namespace amplora::codec

#endif
