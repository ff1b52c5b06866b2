// Calls the JNI methods of a libAmploraLib.so given by path as the Java app would, with a JNI
// environment that answers the few string calls AmploraEXE makes, and prints one figure and
// path a line: the shipped library's whole road without a JVM.
// Usage: jni_caller LIBAMPLORALIB SONG...
#include <dlfcn.h>
#include <jni.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A jstring here points at one of these.
struct Utf16Path {
    std::vector<jchar> units;
};

Utf16Path *path_of(jstring string) { return reinterpret_cast<Utf16Path *>(string); }

jsize JNICALL get_string_length(JNIEnv *, jstring string) {
    return static_cast<jsize>(path_of(string)->units.size());
}
const jchar *JNICALL get_string_chars(JNIEnv *, jstring string, jboolean *is_copy) {
    if (is_copy != nullptr) *is_copy = JNI_FALSE;
    return path_of(string)->units.data();
}
void JNICALL release_string_chars(JNIEnv *, jstring, const jchar *) {}
void JNICALL exception_clear(JNIEnv *) {}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: jni_caller LIBAMPLORALIB SONG...\n");
        return 2;
    }
    void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "jni_caller: %s\n", dlerror());
        return 2;
    }
    using Method = jint (*)(JNIEnv *, jobject);
    using Exe = jint (*)(JNIEnv *, jobject, jstring);
    const auto init =
        reinterpret_cast<Method>(dlsym(library, "Java_com_korvane_melvari_AmploraLib_AmploraInit"));
    const auto release = reinterpret_cast<Method>(
        dlsym(library, "Java_com_korvane_melvari_AmploraLib_AmploraRelease"));
    const auto exe =
        reinterpret_cast<Exe>(dlsym(library, "Java_com_korvane_melvari_AmploraLib_AmploraEXE"));
    if (init == nullptr || release == nullptr || exe == nullptr) {
        std::fprintf(stderr, "jni_caller: %s lacks a JNI method\n", argv[1]);
        return 2;
    }

    JNINativeInterface_ functions{};
    functions.GetStringLength = get_string_length;
    functions.GetStringChars = get_string_chars;
    functions.ReleaseStringChars = release_string_chars;
    functions.ExceptionClear = exception_clear;
    JNIEnv env{};
    env.functions = &functions;

    init(&env, nullptr);
    for (int i = 2; i < argc; ++i) {
        Utf16Path path;
        // The fixtures' paths are ASCII, so each byte is one UTF-16 unit.
        for (const char *c = argv[i]; *c != '\0'; ++c)
            path.units.push_back(static_cast<jchar>(static_cast<unsigned char>(*c)));
        const jint figure = exe(&env, nullptr, reinterpret_cast<jstring>(&path));
        std::printf("%d\t%s\n", static_cast<int>(figure), argv[i]);
    }
    release(&env, nullptr);
    return 0;
}
