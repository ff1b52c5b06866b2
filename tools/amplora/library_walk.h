// Turns the command line's paths into the list of files a scan analyses.
#ifndef AMPLORA_TOOLS_LIBRARY_WALK_H
#define AMPLORA_TOOLS_LIBRARY_WALK_H

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace amplora_cli {

struct ScanItem {
    std::string path;
    std::string format;    // "mp3", "aac", "flac", "wma", or "unknown"
    int64_t size = 0;      // bytes, when the entry could be examined
    int64_t mtime_ns = 0;  // modification time, ns since the epoch
    std::string error;     // why the entry cannot be scanned; empty when it can
};

struct LibraryWalk {
    std::vector<ScanItem> items;  // in the order of the arguments, folders expanded in place
    size_t skipped = 0;           // entries of folders that are not songs (by name or kind)
};

// A file named on the command line is scanned whatever its name: the library says whether it
// can read it. A folder is walked recursively, its entries in byte order of their names; its
// regular files whose names the library dispatches are scanned, everything else is skipped and
// counted. Symbolic links inside a folder are not followed, so a walk never leaves the folder
// and never loops. An entry that cannot be examined becomes an item with its error.
// `format_of` names the format of a path, or "unknown" for a file a folder scan skips.
using FormatOfPath = const char *(*)(const std::string &path);
LibraryWalk walk_library(std::span<char *const> arguments, FormatOfPath format_of);

// The format the library dispatches a path to, by its last three characters (case-insensitive
// "mp3", "aac", "lac", "wma"), or "unknown".
const char *dispatched_format(const std::string &path);

}  // namespace amplora_cli

#endif
