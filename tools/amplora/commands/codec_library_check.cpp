#include "codec_library_check.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string_view>

namespace amplora::cli {
namespace {

constexpr const char *kOrigin = "$ORIGIN";

// The folder of the running program, as $ORIGIN names it; "$ORIGIN" when it cannot be read.
std::string tool_folder() {
    std::string path(PATH_MAX, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<size_t>(length) >= path.size()) return kOrigin;
    path.resize(static_cast<size_t>(length));
    return path.substr(0, path.rfind('/'));
}

}  // namespace

std::unique_ptr<OpenCodecLibrary> OpenCodecLibrary::open(std::string *error) {
    // The one place the analysis looks: the folder of the tool itself ($ORIGIN), no search
    // path or environment. dlmopen into the initial namespace is dlopen, called here because
    // the sanitizers wrap dlopen and call it from their own library, whose folder $ORIGIN
    // would then name.
    void *handle = dlmopen(LM_ID_BASE, "$ORIGIN/libamplora_codec_ffmpeg.so", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *reason = dlerror();
        *error = reason != nullptr ? reason : "libamplora_codec_ffmpeg.so cannot be loaded";
        // The loader names the file as it was asked for; the user needs the folder.
        if (const size_t at = error->find(kOrigin); at != std::string::npos)
            error->replace(at, std::string_view(kOrigin).size(), tool_folder());
        return nullptr;
    }
    return std::unique_ptr<OpenCodecLibrary>(new OpenCodecLibrary(handle));
}

OpenCodecLibrary::~OpenCodecLibrary() { dlclose(handle_); }

}  // namespace amplora::cli
