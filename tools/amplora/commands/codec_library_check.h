// The codec library, opened beside the tool as the analysis opens it, before a figure's scan
// starts: a tool copied without it fails at once with the loader's reason, instead of giving
// every song a 0 that only the library's log explains.
#ifndef AMPLORA_TOOLS_CODEC_LIBRARY_CHECK_H
#define AMPLORA_TOOLS_CODEC_LIBRARY_CHECK_H

#include <memory>
#include <string>

namespace amplora::cli {

// Holds the codec library open; the analysis opens the same copy, so it is loaded only once.
class OpenCodecLibrary {
public:
    // Null, with the loader's reason in `error`, when the library cannot be opened.
    static std::unique_ptr<OpenCodecLibrary> open(std::string *error);
    ~OpenCodecLibrary();
    OpenCodecLibrary(const OpenCodecLibrary &) = delete;
    OpenCodecLibrary &operator=(const OpenCodecLibrary &) = delete;

private:
    explicit OpenCodecLibrary(void *handle) : handle_(handle) {}
    void *handle_;
};

}  // namespace amplora::cli

#endif
