// The three native methods of com.korvane.melvari.AmploraLib. They never raise a Java
// exception; failures are logged and reported as 0.
#include <jni.h>

#include <cstdint>

#include "amplora/amplora.h"
#include "guarded_analysis.h"
#include "java_path.h"

namespace {

class JavaStringPath final : public amplora::PathSource {
public:
    JavaStringPath(JNIEnv *env, jstring filename) : env_(env), filename_(filename) {}

    bool present() const override { return filename_ != nullptr; }

    // From the string's UTF-16 characters rather than its modified UTF-8, which encodes
    // characters beyond the Basic Multilingual Plane (emoji in song names) as surrogate pairs
    // that no file system knows.
    char *copy() override {
        const jsize length = env_->GetStringLength(filename_);
        const jchar *units = env_->GetStringChars(filename_, nullptr);
        if (units == nullptr) {
            env_->ExceptionClear();  // out of memory: reported as a missing copy, not thrown
            return nullptr;
        }
        static_assert(sizeof(jchar) == sizeof(uint16_t), "jchar is one UTF-16 unit");
        char *path = amplora::utf16_to_utf8_path(reinterpret_cast<const uint16_t *>(units),
                                                 static_cast<size_t>(length));
        env_->ReleaseStringChars(filename_, units);
        return path;
    }

private:
    JNIEnv *env_;
    jstring filename_;
};

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_com_korvane_melvari_AmploraLib_AmploraInit(JNIEnv *, jobject) {
    return amplora::start_decoder_libraries();
}

JNIEXPORT jint JNICALL Java_com_korvane_melvari_AmploraLib_AmploraRelease(JNIEnv *, jobject) {
    return amplora::stop_decoder_libraries();
}

JNIEXPORT jint JNICALL Java_com_korvane_melvari_AmploraLib_AmploraEXE(JNIEnv *env, jobject,
                                                                      jstring filename) {
    JavaStringPath path(env, filename);
    return amplora::run_guarded_analysis(path, vedur_autovolume_from_pcm);
}

}  // extern "C"
