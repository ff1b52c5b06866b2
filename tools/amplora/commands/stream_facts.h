// The facts of an MP3 stream that several commands need, from its first frame header.
#ifndef AMPLORA_TOOLS_STREAM_FACTS_H
#define AMPLORA_TOOLS_STREAM_FACTS_H

namespace amplora::cli {

struct StreamFacts {
    int id3_end = 0;       // where the audio starts
    int sample_rate = 0;   // Hz; 0 when no frame header was found
    int frame_length = 0;  // bytes of the first frame
    int song_length = 0;   // whole seconds, estimated from the first frame
};

StreamFacts read_stream_facts(char *path);

// Seconds at the start of frame `frame` (1152-sample units), or 0 without a sample rate.
double frame_seconds(int frame, int sample_rate);

}  // namespace amplora::cli

#endif
