/*
 * Amplora: one loudness figure per song, so that playback volume can be evened out.
 *
 * The C interface of libAmploraLib.so. The Java class com.korvane.melvari.AmploraLib reaches
 * the library through its three native methods (AmploraInit, AmploraRelease, AmploraEXE);
 * native callers use the functions below. Diagnostics go to the Android log only (tags
 * "Amplora" and "jni"); results are numbers, null pointers or 0.
 *
 * Nothing here is reentrant unless it says so: the analyses share process-wide state.
 */
#ifndef AMPLORA_AMPLORA_H
#define AMPLORA_AMPLORA_H

#ifndef AMPLORA_EXPORT
#define AMPLORA_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Loudness by decoding ---------------------------------------------------------------- */

/*
 * Loudness figure of the MP3, AAC, FLAC or WMA file at `filename`, chosen by the last three
 * characters of the path ("mp3", "aac", "lac", "wma", case-insensitive): the truncated average
 * of up to 100 sampled peak levels (0..256) plus the format's offset (0, 7, 12, 11).
 * Returns 0 when the path is null or shorter than 4 bytes, the format is not supported or the
 * file cannot be analysed. `intervalVal` is not used. Not reentrant; the caller keeps
 * ownership of `filename`. The decoded-audio buffer must be in place (the JNI method
 * AmploraEXE provides it); without it every pipeline returns 0.
 */
AMPLORA_EXPORT int vedur_autovolume_from_pcm(char *filename, int intervalVal);

#ifdef __cplusplus
}
#endif

#endif
