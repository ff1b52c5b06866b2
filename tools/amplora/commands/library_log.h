// Where the library's log goes when the tool runs it.
#ifndef AMPLORA_TOOLS_LIBRARY_LOG_H
#define AMPLORA_TOOLS_LIBRARY_LOG_H

namespace amplora::cli {

// Shown: each log line goes to stderr as liblog writes it, one line per message. Not shown:
// silenced (this liblog does not read ANDROID_LOG_TAGS).
void show_library_log(bool shown);

}  // namespace amplora::cli

#endif
