// amplora gain FILE|FOLDER...: ReplayGain 2.0 loudness, gains and peaks of each song.
#include "cli.h"
#include "commands.h"

namespace amplora_cli {

int run_gain(const Options &, std::span<char *> files) {
    if (files.empty()) return usage_error("no file or folder given");
    return usage_error("gain is not built yet");
}

}  // namespace amplora_cli
