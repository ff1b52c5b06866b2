// Which tag container a song is, from its first bytes and the decoder of its audio stream.
#ifndef AMPLORA_GAIN_TAGS_SONG_CONTAINER_H
#define AMPLORA_GAIN_TAGS_SONG_CONTAINER_H

#include <optional>
#include <string>

#include "gain_tags.h"

namespace amplora::gain {

enum class SongContainer { kMpeg, kFlac, kOggVorbis, kOggOpus, kOggFlac, kMp4, kAsf, kWav, kAiff };

struct ContainerChoice {
    std::optional<SongContainer> container;
    TagOutcome outcome = TagOutcome::kFailed;  // when there is no container to tag
    std::string reason;
};

// Reads the start of the open file `fd`. The file's content decides, never its name: `codec`
// must agree with it (a FLAC file whose stream was decoded as MP3 is refused), and it tells
// AAC in ADTS, which has no tags, from other files.
ContainerChoice choose_container(int fd, const std::string &codec);

const char *container_name(SongContainer container);

}  // namespace amplora::gain

#endif
