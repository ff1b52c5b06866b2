#include "song_probe.h"

#include "audio_source.h"
#include "file_identity.h"

namespace amplora::gain {

SongMeasurement probe_song(const std::string &path) {
    // FFmpeg prints to stderr at its default level; the tool's reports must stay the only
    // output, unless a level was chosen.
    if (av_log_get_level() == AV_LOG_INFO) av_log_set_level(AV_LOG_QUIET);
    SongMeasurement song;
    AudioSource source;
    // As the measurement does: the identity on both sides of the open is the file FFmpeg read.
    const std::optional<FileIdentity> before_open = identity_of_path(path);
    if (!source.open(path)) {
        song.error = source.error();
        return song;
    }
    const std::optional<FileIdentity> after_open = identity_of_path(path);
    if (!before_open || before_open != after_open) {
        song.error = "the song changed while it was opened";
        return song;
    }
    song.ok = true;
    song.format = source.format();
    song.identity = after_open;
    return song;
}

}  // namespace amplora::gain
