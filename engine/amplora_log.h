// Log macros of the library. The tag and the fixed prefix are pasted at compile time, so each
// message in the code reads exactly as it appears in the log.
#ifndef AMPLORA_LOG_H
#define AMPLORA_LOG_H

#include <android/log.h>

#define AMPLORA_TAG "Amplora"
#define AMPLORA_PREFIX "jni_amplora_20130430_ver1.9_CLT : "
// The byte-order line keeps the prefix of the release that introduced it.
#define AMPLORA_BYTE_ORDER_PREFIX "jni_amplora_20130429_ver1.9 : "
// The MPEG header code logs under its own tag, without a prefix.
#define AMPLORA_HEADER_TAG "jni"

#define AMPLORA_LOGI(fmt, ...)                                                                     \
    __android_log_print(ANDROID_LOG_INFO, AMPLORA_TAG, AMPLORA_PREFIX fmt, ##__VA_ARGS__)
#define AMPLORA_LOGE(fmt, ...)                                                                     \
    __android_log_print(ANDROID_LOG_ERROR, AMPLORA_TAG, AMPLORA_PREFIX fmt, ##__VA_ARGS__)
#define AMPLORA_HEADER_LOGI(fmt, ...)                                                              \
    __android_log_print(ANDROID_LOG_INFO, AMPLORA_HEADER_TAG, fmt, ##__VA_ARGS__)
#define AMPLORA_HEADER_LOGE(fmt, ...)                                                              \
    __android_log_print(ANDROID_LOG_ERROR, AMPLORA_HEADER_TAG, fmt, ##__VA_ARGS__)

#endif
