/*
 * Loads the gain library at run time and hands it out only once its entry's version matches; the
 * object owns the handle and closes it when destroyed.
 */
#include "gain_library.h"

#include <dlfcn.h>

namespace amplora_cli {

std::unique_ptr<GainLibrary> GainLibrary::open(std::string *error) {
    // $ORIGIN is the folder of the tool itself: no search path or environment is consulted.
    void *handle = dlopen("$ORIGIN/libamplora_gain.so", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // Read at once, since dlerror reports the latest failure and clears it.
        const char *reason = dlerror();
        *error = reason != nullptr ? reason : "cannot open libamplora_gain.so";
        return nullptr;
    }
    using EntryFunction = const amplora_gain::GainEntry *(*)();
    const auto find_entry =
        reinterpret_cast<EntryFunction>(dlsym(handle, AMPLORA_GAIN_ENTRY_SYMBOL));
    const amplora_gain::GainEntry *entry = find_entry != nullptr ? find_entry() : nullptr;
    if (entry == nullptr || entry->version != amplora_gain::kGainEntryVersion) {
        *error = "libamplora_gain.so is not the version this tool was built with";
        dlclose(handle);
        return nullptr;
    }
    return std::unique_ptr<GainLibrary>(new GainLibrary(handle, entry));
}

// Code reached through the entry is unloaded here, so this object must outlive its use.
GainLibrary::~GainLibrary() { dlclose(handle_); }

}  // namespace amplora_cli
