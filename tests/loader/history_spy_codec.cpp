// A codec library that stands beside a copy of a shipped binary in place of the real one: it
// forwards every call to the real library ($AMPLORA_REAL_CODEC_LIBRARY) and notes each history
// call, with its size, as a line of $AMPLORA_HISTORY_LOG. So a test sees whether the shipped
// pipelines hand history to their codec library, which their figures alone would not show.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "codec/codec_abi.h"
#include "codec_functions.h"

namespace {

void *real_library() {
    static void *const handle = dlopen(std::getenv("AMPLORA_REAL_CODEC_LIBRARY"), RTLD_NOW);
    if (handle == nullptr) {
        std::fprintf(stderr, "history spy: %s\n", dlerror());
        std::abort();
    }
    return handle;
}

template <typename Function> Function real(const char *name) {
    return reinterpret_cast<Function>(dlsym(real_library(), name));
}

void note_history(const char *name, int size) {
    std::FILE *log = std::fopen(std::getenv("AMPLORA_HISTORY_LOG"), "a");
    if (log == nullptr) return;
    std::fprintf(log, "%s %d\n", name, size);
    std::fclose(log);
}

}  // namespace

extern "C" {

extern const int amplora_codec_abi_version;
const int amplora_codec_abi_version = AMPLORA_CODEC_ABI_VERSION;

#define AMPLORA_SPY_FORWARDER(result, name, params, args, on_missing, may_open)                    \
    result name params {                                                                           \
        static const auto forward = real<decltype(&::name)>(#name);                                \
        return forward args;                                                                       \
    }
AMPLORA_CODEC_FUNCTIONS(AMPLORA_SPY_FORWARDER)
#undef AMPLORA_SPY_FORWARDER

int smp123d_set_history(SMP123D dec, const unsigned char *bytes, int size) {
    note_history("smp123d_set_history", size);
    static const auto forward = real<decltype(&::smp123d_set_history)>("smp123d_set_history");
    return forward(dec, bytes, size);
}
int saacd_set_history(SAACD dec, const unsigned char *frame, int size) {
    note_history("saacd_set_history", size);
    static const auto forward = real<decltype(&::saacd_set_history)>("saacd_set_history");
    return forward(dec, frame, size);
}
int swmad_set_history(SWMAD dec, const unsigned char *frame, int size) {
    note_history("swmad_set_history", size);
    static const auto forward = real<decltype(&::swmad_set_history)>("swmad_set_history");
    return forward(dec, frame, size);
}

}  // extern "C"
