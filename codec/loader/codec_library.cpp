#include "codec_library.h"

#include <dlfcn.h>

#include "amplora_log.h"
#include "codec/codec_abi.h"

namespace amplora::codec_loader {
namespace {

struct OpenLibrary {
    void *handle;
    CodecFunctions functions;
};
// Zero at load; set once the library is open, and kept open for the life of the process.
OpenLibrary open_library;

// The folder of the binary that holds this code, as glibc's dlopen expands $ORIGIN for its
// caller: that of libAmploraLib.so, or of the amplora program. Nowhere else is looked at.
constexpr const char *kCodecLibraryPath = "$ORIGIN/" AMPLORA_CODEC_LIBRARY_FILE;

// The functions of `handle` when it is a codec library of this build's interface version and
// has every required function; otherwise logs why it is refused and returns false.
bool look_up_functions(void *handle, CodecFunctions &functions) {
    const auto *version = static_cast<const int *>(dlsym(handle, AMPLORA_CODEC_ABI_SYMBOL));
    if (version == nullptr) {
        AMPLORA_LOGE("@ cannot open the codec library: " AMPLORA_CODEC_LIBRARY_FILE
                     " has no interface version (" AMPLORA_CODEC_ABI_SYMBOL ")\n");
        return false;
    }
    if (*version != AMPLORA_CODEC_ABI_VERSION) {
        AMPLORA_LOGE("@ cannot open the codec library: " AMPLORA_CODEC_LIBRARY_FILE
                     " has interface version %d, this library needs %d\n",
                     *version, AMPLORA_CODEC_ABI_VERSION);
        return false;
    }
    const char *missing = nullptr;
#define AMPLORA_CODEC_LOOKUP(result, name, params, args, on_missing, may_open)                     \
    functions.name = reinterpret_cast<decltype(functions.name)>(dlsym(handle, #name));             \
    if (functions.name == nullptr && missing == nullptr) missing = #name;
    AMPLORA_CODEC_FUNCTIONS(AMPLORA_CODEC_LOOKUP)
#undef AMPLORA_CODEC_LOOKUP
#define AMPLORA_CODEC_OPTIONAL_LOOKUP(result, name, params, args, on_missing, may_open)            \
    functions.name = reinterpret_cast<decltype(functions.name)>(dlsym(handle, #name));
    AMPLORA_CODEC_OPTIONAL_FUNCTIONS(AMPLORA_CODEC_OPTIONAL_LOOKUP)
#undef AMPLORA_CODEC_OPTIONAL_LOOKUP
    if (missing != nullptr) {
        AMPLORA_LOGE("@ the codec library " AMPLORA_CODEC_LIBRARY_FILE " has no %s\n", missing);
        return false;
    }
    return true;
}

}  // namespace

const CodecFunctions *opened_codec_library() {
    return open_library.handle != nullptr ? &open_library.functions : nullptr;
}

const CodecFunctions *open_codec_library() {
    if (open_library.handle != nullptr) return &open_library.functions;
    // dlmopen into the initial namespace is dlopen, $ORIGIN and all. It is called here because
    // the sanitizers' runtimes wrap dlopen and call it from their own library, whose folder
    // $ORIGIN would then name.
    void *handle = dlmopen(LM_ID_BASE, kCodecLibraryPath, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        AMPLORA_LOGE("@ cannot open the codec library: %s\n", dlerror());
        return nullptr;
    }
    CodecFunctions functions{};
    if (!look_up_functions(handle, functions)) {
        dlclose(handle);
        return nullptr;
    }
    open_library = {handle, functions};
    return &open_library.functions;
}

}  // namespace amplora::codec_loader
