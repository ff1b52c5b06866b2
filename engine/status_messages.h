// Codec statuses and their log lines. Each pipeline has its own tables (the codes differ by
// decoder and demuxer); this is the one lookup they share.
#ifndef AMPLORA_STATUS_MESSAGES_H
#define AMPLORA_STATUS_MESSAGES_H

#include <span>

#include "amplora_log.h"

namespace amplora {

struct StatusLine {
    int code;
    const char *message;  // with the common prefix, e.g. AMPLORA_PREFIX "@ invalid data\n"
};

// The message of `code` in `table`, or `otherwise` for a code the table does not list.
inline const char *status_message(std::span<const StatusLine> table, int code,
                                  const char *otherwise) {
    for (const StatusLine &line : table) {
        if (line.code == code) return line.message;
    }
    return otherwise;
}

// Logs the line of `code` at priority 6.
inline void log_status(std::span<const StatusLine> table, int code, const char *otherwise) {
    __android_log_print(ANDROID_LOG_ERROR, AMPLORA_TAG, "%s",
                        status_message(table, code, otherwise));
}

}  // namespace amplora

#endif
