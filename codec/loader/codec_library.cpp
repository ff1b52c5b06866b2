#include "codec_library.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "amplora_log.h"

namespace amplora::codec_loader {
namespace {

struct OpenLibrary {
    void *handle;
    CodecFunctions functions;
};
// Zero at load; set once the library is open, and kept open for the life of the process.
OpenLibrary open_library;

struct ContainingObject {
    uintptr_t address;
    const char *name;  // as the dynamic linker lists it: empty for the main program
};

int find_containing_object(dl_phdr_info *info, size_t, void *data) {
    auto *probe = static_cast<ContainingObject *>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD) continue;
        const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        if (probe->address >= start && probe->address - start < segment.p_memsz) {
            probe->name = info->dlpi_name;
            return 1;
        }
    }
    return 0;
}

// The path of the codec library beside the binary that holds this code. False when that
// binary's own path is not known: the library is then not looked for anywhere else.
bool codec_library_path(char (&path)[PATH_MAX]) {
    ContainingObject probe{reinterpret_cast<uintptr_t>(&find_containing_object), nullptr};
    dl_iterate_phdr(&find_containing_object, &probe);
    if (probe.name == nullptr) return false;
    char binary[PATH_MAX] = {};
    if (probe.name[0] != '\0') {
        if (std::strlen(probe.name) >= sizeof binary) return false;
        std::strcpy(binary, probe.name);
    } else {  // the main program: its name as started may be relative or looked up on PATH
        const ssize_t length = readlink("/proc/self/exe", binary, sizeof binary - 1);
        if (length <= 0) return false;
        binary[length] = '\0';
    }
    const char *slash = std::strrchr(binary, '/');
    if (slash == nullptr) return false;
    const int folder_length = static_cast<int>(slash - binary + 1);
    const int written = std::snprintf(path, sizeof path, "%.*s%s", folder_length, binary,
                                      AMPLORA_CODEC_LIBRARY_FILE);
    return written > 0 && written < static_cast<int>(sizeof path);
}

}  // namespace

const CodecFunctions *opened_codec_library() {
    return open_library.handle != nullptr ? &open_library.functions : nullptr;
}

const CodecFunctions *open_codec_library() {
    if (open_library.handle != nullptr) return &open_library.functions;
    char path[PATH_MAX];
    if (!codec_library_path(path)) {
        AMPLORA_LOGE("@ cannot find the folder of the codec library " AMPLORA_CODEC_LIBRARY_FILE
                     "\n");
        return nullptr;
    }
    void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        AMPLORA_LOGE("@ cannot open the codec library: %s\n", dlerror());
        return nullptr;
    }
    CodecFunctions functions{};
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
        AMPLORA_LOGE("@ the codec library %s has no %s\n", path, missing);
        dlclose(handle);
        return nullptr;
    }
    open_library = {handle, functions};
    return &open_library.functions;
}

}  // namespace amplora::codec_loader
