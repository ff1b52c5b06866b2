// Whether a file that FFmpeg cannot read as a song holds anything of the format its name says,
// so that one that holds nothing of it gets the words the tool's other commands give it.
#ifndef AMPLORA_GAIN_MEASURE_FORMAT_MARKER_H
#define AMPLORA_GAIN_MEASURE_FORMAT_MARKER_H

#include <optional>
#include <string>

namespace amplora::gain {

// "not an MP3 file (no MP3 frame header found)" and its like for AAC, FLAC and WMA, when the
// name of `path` ends in .mp3, .aac, .flac or .wma and its first MiB holds no MPEG audio frame
// header, ADTS header, FLAC stream marker or ASF header; nothing otherwise.
std::optional<std::string> not_of_its_format(const std::string &path);

}  // namespace amplora::gain

#endif
