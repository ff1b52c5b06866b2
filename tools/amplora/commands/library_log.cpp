#include "library_log.h"

#include <android/log.h>

#include <cstring>
#include <string>

namespace amplora::cli {
namespace {

// liblog's stderr logger ends every message with a line feed of its own, and the library's
// messages end with one already (as the Android log wants them): without the second, each
// line would be followed by a blank one.
void log_to_stderr(const struct __android_logger_data *data, const char *message) {
    const size_t length = std::strlen(message);
    if (length == 0 || message[length - 1] != '\n') {
        __android_log_stderr_logger(data, message);
        return;
    }
    const std::string line(message, length - 1);
    __android_log_stderr_logger(data, line.c_str());
}

}  // namespace

void show_library_log(bool shown) {
    if (shown) {
        __android_log_set_logger(&log_to_stderr);
    } else {
        __android_log_set_minimum_priority(ANDROID_LOG_SILENT);
    }
}

}  // namespace amplora::cli
