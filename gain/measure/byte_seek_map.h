// Where a time lies in a stream's bytes, learnt from where seeks by byte landed. A container
// that can find a time only by parsing from byte positions it bisects (raw FLAC without a seek
// table: a dozen parser fills per seek) is sought faster by bytes, placed by interpolating
// between the nearest landings around the time; each landing makes the next estimate closer.
#ifndef AMPLORA_GAIN_MEASURE_BYTE_SEEK_MAP_H
#define AMPLORA_GAIN_MEASURE_BYTE_SEEK_MAP_H

#include <cstdint>
#include <vector>

namespace amplora::gain {

class ByteSeekMap {
public:
    // The stream's frames lie from `first_byte` (time 0) to `end_byte` (`duration_s`).
    ByteSeekMap(int64_t first_byte, int64_t end_byte, double duration_s);

    // The byte to seek to for `seconds`, between the landings around it: where the bit rate
    // between them puts it, or `halfway` (when landings keep falling on one side of the time,
    // as where the bit rate swings, halving the bytes between them still closes in).
    int64_t estimate(double seconds, bool halfway = false) const;

    // A seek to `byte` landed on a frame at `seconds` (the duration when nothing followed). A
    // landing that contradicts those already known (a damaged stream's times) is not kept.
    void learn(int64_t byte, double seconds);

private:
    struct Landing {
        int64_t byte;
        double seconds;
    };
    std::vector<Landing> landings_;  // increasing in byte and in time
};

}  // namespace amplora::gain

#endif
