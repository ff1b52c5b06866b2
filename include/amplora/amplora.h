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

/* ---- Little-endian readers ----------------------------------------------------------------- */

/* The unsigned 16-bit value of the 2 bytes at `aInBuffer`, low byte first. */
AMPLORA_EXPORT unsigned short Get16Bit(unsigned char *aInBuffer);

/* The unsigned 32-bit value of the 4 bytes at `aInBuffer`, low byte first (0 to 2^32 - 1). */
AMPLORA_EXPORT unsigned long Get32Bit(unsigned char *aInBuffer);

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

/* ---- MP3 analyses from frame headers alone ------------------------------------------------ */
/*
 * These read the Layer III frame headers and one gain byte (0..255) per frame, without
 * decoding. A "frame" is a span of 1152 samples (two coded frames of MPEG-2); frame indices
 * count frames from the end of a leading ID3v2 tag, from 0. Each call opens and closes the file
 * itself and never writes to it; the caller keeps ownership of `filename`. None of them logs
 * except MelvariEXE and MelvariDataRetrieve (tag "jni").
 */

/* Whole-song loudness: the root mean square of the smoothed gains over the song without its
 * quiet lead-in and tail. 0.0 when the file cannot be opened or the measured part is 5 frames
 * or fewer. Reentrant. */
AMPLORA_EXPORT double AmploraEXE(char *filename);

/* Mean gain of the first `nframe` frames found from the absolute byte offset `startPt` on (a
 * leading ID3v2 tag is not skipped). 0.0 when `nframe` <= 0, `startPt` < 0, the file cannot be
 * opened, or fewer than `nframe` frames follow. Reentrant. */
AMPLORA_EXPORT double AutoVolumeRegionEXE(char *filename, int startPt, int nframe);

/* Section map: numSectionRegion pairs of ints (level, end frame), level 0 for quiet passages,
 * 1 for the ordinary body, 2 for highlights; each section ends (exclusive) where the next
 * begins, and the last pair is always (0, number of frames). NULL when the file cannot be opened
 * or the song is too short (fewer than six 300-frame chunks), with numSectionRegion 0. The
 * caller frees the array with free(). Logs both thresholds. Not reentrant: the count lives in
 * a global. */
AMPLORA_EXPORT int *MelvariEXE(char *filename);
/* Number of pairs in the map of the latest MelvariEXE call (0 after one that built none). */
AMPLORA_EXPORT int GetMelvariFrameNum(void);
AMPLORA_EXPORT extern int numSectionRegion;

/* Waveform outline: avgFrame_waveForm bytes, one per chunk of `intervalVal` frames from frame
 * initFramePos on (the last chunk may be shorter), each 0 (quietest chunk) to 100 (loudest);
 * all 0 when the chunks are alike. Not a string: 0 bytes occur and there is no terminator.
 * NULL when the file cannot be opened, `intervalVal` < 1 or no chunk remains, with
 * avgFrame_waveForm 0. The caller frees the block with free(). Not reentrant. */
AMPLORA_EXPORT char *MelvariWaveFormEXE(char *filename, int intervalVal);
/* Bytes in the outline of the latest MelvariWaveFormEXE call (0 after one that built none). */
AMPLORA_EXPORT int GetMelvariWaveFormNum(void);
/* Frame at which the first chunk of the latest MelvariWaveFormEXE call starts. */
AMPLORA_EXPORT int GetMelvariLowIndexPos(void);
AMPLORA_EXPORT extern int avgFrame_waveForm;
AMPLORA_EXPORT extern int initFramePos;

/* Stream facts from the first frame header at or after `ID3EndPoint` (MelvariInit's result):
 * sets *hz to its sample rate (Hz) and *aFrameLen to its length (bytes), and returns the song
 * length in whole seconds, estimated as if every frame were as long as the first. Returns 0
 * without touching *aFrameLen when the file cannot be opened, `ID3EndPoint` < 0 or there is no
 * frame header (*hz may then hold the rate of the last rejected candidate). Logs its figures.
 * Reentrant. */
AMPLORA_EXPORT int MelvariDataRetrieve(char *filename, int *hz, int *aFrameLen, int ID3EndPoint);

/* Byte offset of the first frame header at or after a quarter point of the song:
 * `startFrameOffset` quarters (0..4; negative counts as 1) of `total_SongLen` seconds, the
 * point taken one frame later than the time (so 0 gives the second frame). `total_SongLen`,
 * `SampleRateMS` and `aFrameLen` come from MelvariDataRetrieve, `ID3EndPoint` from MelvariInit.
 * Without a header after the point, the offset of the last 12 bytes examined (12 before the
 * point when it lies past the end). -1, never a real position, when the file cannot be opened
 * or the arguments point before the file or past 2^31 - 1; any negative result names no
 * position. Suits AutoVolumeRegionEXE's `startPt`. Reentrant. */
AMPLORA_EXPORT int SMP3GetExactPt(char *filename, int startFrameOffset, int total_SongLen,
                                  int SampleRateMS, int aFrameLen, int ID3EndPoint);

#ifdef __cplusplus
}
#endif

#endif
