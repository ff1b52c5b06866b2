// Turns the command line's paths into the list of files a scan analyses.
#ifndef AMPLORA_TOOLS_LIBRARY_WALK_H
#define AMPLORA_TOOLS_LIBRARY_WALK_H

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace amplora::cli {

struct ScanItem {
    std::string path;
    std::string format;    // the figure scan's "mp3", "aac", "flac", "wma"; the gain scan's
                           // also "mp4", "ogg", "opus", "wav", "aiff"; or "unknown"
    int64_t size = 0;      // bytes, when the entry could be examined
    int64_t mtime_ns = 0;  // modification time, ns since the epoch
    std::string error;     // why the entry cannot be scanned; empty when it can
};

// An entry of a folder that the scan leaves out, with what it is: the lower-case ending of a
// file's name (".txt"), "no ending", or the kind of entry ("symbolic link", "FIFO", "socket",
// "device").
struct SkippedEntry {
    std::string path;
    std::string kind;
};

struct LibraryWalk {
    std::vector<ScanItem> items;  // in the order of the arguments, folders expanded in place
    size_t skipped = 0;           // entries of folders that are not songs (by name or kind)
    std::vector<SkippedEntry> skipped_entries;  // the same entries, in the order of the walk
};

// Folders nested deeper than this below a folder given are not walked; each is reported as
// an item with its error.
constexpr size_t kMaxFolderDepth = 4096;

// A file named on the command line is scanned when it is a regular file whose name
// `format_of` knows; any other is an item with its error (a FIFO, socket or device: "not a
// regular file"; an unknown name: one that lists `supported_formats`). A folder is walked with
// every folder inside it, its entries in byte order of their names, each folder expanded where
// its name falls; its regular files whose names `format_of` knows are scanned, everything else
// is skipped and counted. Symbolic links inside a folder are not followed, so a walk never
// leaves the folder and never loops. An entry that cannot be examined becomes an item with its
// error. The walk holds a bounded number of folders open whatever the depth, and its memory
// grows with the depth only by the names of the folders it is in.
// `format_of` names the format of a path, or "unknown" for a file a scan does not take.
using FormatOfPath = const char *(*)(const std::string &path);
LibraryWalk walk_library(std::span<char *const> arguments, FormatOfPath format_of,
                         const char *supported_formats = "MP3, AAC, FLAC, WMA");

// The format the library dispatches a path to, by its last three characters (case-insensitive
// "mp3", "aac", "lac", "wma"), or "unknown".
const char *dispatched_format(const std::string &path);

// How many skipped entries there are of each kind, most first (ties in byte order of kinds).
std::vector<std::pair<std::string, size_t>>
skipped_by_kind(const std::vector<SkippedEntry> &skipped);

}  // namespace amplora::cli

#endif
