/*
 * Reads the audio's start first, because the second call needs it to fill in the rate and frame
 * length; a rate of 0 gives 0 seconds.
 */
#include "stream_facts.h"

#include "amplora/amplora.h"

namespace amplora::cli {

StreamFacts read_stream_facts(char *path) {
    StreamFacts facts;
    facts.id3_end = MelvariInit(path);
    facts.song_length =
        MelvariDataRetrieve(path, &facts.sample_rate, &facts.frame_length, facts.id3_end);
    return facts;
}

double frame_seconds(int frame, int sample_rate) {
    return sample_rate > 0 ? SFrames2Seconds(frame, sample_rate) : 0.0;
}

}  // namespace amplora::cli
