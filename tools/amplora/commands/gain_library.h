// The gain library (libamplora_gain.so), opened beside the tool when `gain` runs, so that the
// tool's other commands never load FFmpeg, libebur128 or TagLib.
#ifndef AMPLORA_TOOLS_GAIN_LIBRARY_H
#define AMPLORA_TOOLS_GAIN_LIBRARY_H

#include <memory>
#include <string>

#include "gain_entry.h"

namespace amplora::cli {

class GainLibrary {
public:
    // The library in the tool's own folder, or null with the reason in `error`.
    static std::unique_ptr<GainLibrary> open(std::string *error);
    // The library stays loaded to the end of the process: its own libraries (FFmpeg, TagLib)
    // keep process-wide state that unloading would orphan, and the tool ends when its command
    // does.
    ~GainLibrary() = default;
    GainLibrary(const GainLibrary &) = delete;
    GainLibrary &operator=(const GainLibrary &) = delete;

    const amplora::gain::GainEntry &entry() const { return *entry_; }

private:
    explicit GainLibrary(const amplora::gain::GainEntry *entry) : entry_(entry) {}
    const amplora::gain::GainEntry *entry_;
};

}  // namespace amplora::cli

#endif
