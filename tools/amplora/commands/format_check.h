// Whether a file holds anything of the format its name says: a file without one frame header or
// stream marker of it is not a song of that format, and every command says so in the same words.
#ifndef AMPLORA_TOOLS_FORMAT_CHECK_H
#define AMPLORA_TOOLS_FORMAT_CHECK_H

#include <optional>
#include <string>

namespace amplora::cli {

// "not an MP3 file (no MP3 frame header found)" and its like for AAC, FLAC and WMA, when `path`
// holds nothing of `format` ("mp3", "aac", "flac", "wma"); nothing when it does, or cannot be
// read (the analysis has said why).
std::optional<std::string> not_of_its_format(const std::string &path, const std::string &format);

}  // namespace amplora::cli

#endif
