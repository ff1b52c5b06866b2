// The files make_gain_fixtures.sh made (AMPLORA_GAIN_FIXTURES), and what ffmpeg said of them.
#ifndef AMPLORA_TESTS_GAIN_MEASURE_GAIN_FIXTURE_H
#define AMPLORA_TESTS_GAIN_MEASURE_GAIN_FIXTURE_H

#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>

namespace amplora::gain::test {

inline std::string gain_fixture(const std::string &name) {
    const char *dir = std::getenv("AMPLORA_GAIN_FIXTURES");
    return std::string(dir != nullptr ? dir : "gain_fixtures") + "/" + name;
}

// ffmpeg's ebur128 integrated loudness of the fixture (NaN when it has none).
inline double ffmpeg_ebur128_lufs(const std::string &name) {
    std::ifstream in(gain_fixture(name) + ".ebur128");
    double lufs = std::numeric_limits<double>::quiet_NaN();
    in >> lufs;
    return lufs;
}

}  // namespace amplora::gain::test

#endif
