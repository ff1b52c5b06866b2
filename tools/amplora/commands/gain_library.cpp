#include "gain_library.h"

#include <dlfcn.h>

namespace amplora::cli {

std::unique_ptr<GainLibrary> GainLibrary::open(std::string *error) {
    // $ORIGIN is the folder of the tool itself: no search path or environment is consulted.
    // dlmopen into the initial namespace is dlopen, called here because the sanitizers wrap
    // dlopen and call it from their own library, whose folder $ORIGIN would then name.
    void *handle = dlmopen(LM_ID_BASE, "$ORIGIN/libamplora_gain.so", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *reason = dlerror();
        *error = reason != nullptr ? reason : "cannot open libamplora_gain.so";
        return nullptr;
    }
    using EntryFunction = const amplora::gain::GainEntry *(*)();
    const auto find_entry =
        reinterpret_cast<EntryFunction>(dlsym(handle, AMPLORA_GAIN_ENTRY_SYMBOL));
    const amplora::gain::GainEntry *entry = find_entry != nullptr ? find_entry() : nullptr;
    if (entry == nullptr || entry->version != amplora::gain::kGainEntryVersion) {
        *error = "libamplora_gain.so is not the version this tool was built with";
        dlclose(handle);
        return nullptr;
    }
    return std::unique_ptr<GainLibrary>(new GainLibrary(entry));
}

}  // namespace amplora::cli
