// The gated loudness of a song estimated from windows in equal parts of it (strata), with the
// 95 % interval of that estimate. BS.1770's integrated loudness is the mean energy of the 400 ms
// blocks that pass its gates, a ratio of two sums over the song; each part's sums are estimated
// from its windows, and the spread of the windows inside each part gives the ratio's standard
// error (the linearised variance of a stratified ratio estimate). The same spread says in which
// part one more window narrows the interval most.
#ifndef AMPLORA_GAIN_MEASURE_STRATIFIED_LOUDNESS_H
#define AMPLORA_GAIN_MEASURE_STRATIFIED_LOUDNESS_H

#include <cstddef>
#include <vector>

namespace amplora::gain {

// One window's gating blocks above the absolute gate, in the part it was read from.
struct WindowBlocks {
    size_t part = 0;
    std::vector<double> energies;
};

struct StratifiedLoudness {
    double lufs = 0.0;      // -infinity when no block passes the gates
    double error_lu = 0.0;  // half-width of the 95 % interval; +infinity when it is not known
    // Per part, how much one more window there would lower the variance of the estimate (0 for
    // a part without windows: it holds no audio).
    std::vector<double> gain_of_one_more;
};

// `parts` equal parts; a part without windows is left out, as holding no audio. The interval
// is unknown until some part holds two windows with audio.
StratifiedLoudness stratified_loudness(const std::vector<WindowBlocks> &windows, size_t parts);

}  // namespace amplora::gain

#endif
