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

/* ---- MPEG Layer III header knowledge ------------------------------------------------------ */

/* Layer III bit rates (kbit/s) by the header's bit-rate index, and sample rates (Hz) by its
 * sample-rate index; 0 marks free format, a forbidden or a reserved index. Read-only. */
AMPLORA_EXPORT extern const int BITRATES_MPEG1_L3[16];
AMPLORA_EXPORT extern const int BITRATES_MPEG2_L3[16];
AMPLORA_EXPORT extern const int SAMPLERATES_MPEG1_L3[4];
AMPLORA_EXPORT extern const int SAMPLERATES_MPEG2_L3[4];

/* Byte offset just past a leading ID3v2 tag (its size plus 10), or 0 when the file cannot be
 * opened or does not start with a complete tag header. Opens and closes the file itself. */
AMPLORA_EXPORT int MelvariInit(char *filename);

/* The ID3v2 tag size (without its 10 header bytes) from the four syncsafe size bytes at `arr`,
 * which are overwritten with the packed big-endian bytes of the result. */
AMPLORA_EXPORT int SID3Hexa2Deci(unsigned char *arr);

/* Whole seconds spanned by `frames` frames of 1152 samples at `mSampleRate` Hz (the fraction
 * dropped); 0.0 when `mSampleRate` is 0. */
AMPLORA_EXPORT double SFrames2Seconds(int frames, int mSampleRate);

/* Number (from 1) of the 1152-sample frame that holds the time `seconds`. */
AMPLORA_EXPORT int SSeconds2Frames(double seconds, int mSampleRate);

#ifdef __cplusplus
}
#endif

#endif
