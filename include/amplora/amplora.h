/*
 * Amplora: one loudness figure per song, so that playback volume can be evened out.
 *
 * The C interface of libAmploraLib.so. The Java class com.korvane.melvari.AmploraLib reaches
 * the library through its three native methods (AmploraInit, AmploraRelease, AmploraEXE,
 * declared by the JVM's naming rules, not here); native callers use the functions below.
 * Diagnostics go to the Android log only (tags "Amplora" and "jni"); results are numbers,
 * null pointers or 0, never an exception or an abort.
 *
 * The log goes through liblog's __android_log_print. On a device it reaches logcat. On Linux
 * (Debian's android-liblog) liblog writes each message to stderr with its own line feed after
 * the message's, so every line is followed by an empty one; it does not read ANDROID_LOG_TAGS.
 * A caller controls it with liblog's own functions, declared in <android/log.h> (Debian puts
 * liblog in android folders: -I/usr/include/android, -L/usr/lib/<triplet>/android -llog):
 *     __android_log_set_minimum_priority(ANDROID_LOG_SILENT);   no line at all
 *     __android_log_set_logger(my_logger);   each message to a function of the caller's
 * Messages are at priority 4 (progress and trace) or 6 (failures, and the section map's
 * thresholds), and each ends with a line feed.
 *
 * Nothing here is reentrant unless it says so: the analyses share process-wide state. Strings
 * are paths as the file system takes them (UTF-8 on Android), NUL-terminated; no function
 * keeps a pointer it was given. Arrays returned belong to the caller, who frees them with
 * free().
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
 * Loudness figure of one song, for evening out playback volume.
 *
 * filename     Path of an MP3, AAC, FLAC or WMA file, NUL-terminated. The format is chosen by
 *              the last three bytes of the path alone: "mp3", "aac", "lac" or "wma", in any
 *              case (no dot is looked for). Read, never changed or kept; the caller owns it.
 * intervalVal  Not used; any value gives the same result.
 *
 * Returns the truncated sum of the mean of up to 100 sampled peak levels and the format's
 * offset (MP3 0, AAC 7, FLAC 12, WMA 11). A peak level is the largest |sample| >> 7 of one
 * decoded frame's 16-bit samples, 0 to 256 (256 only for -32768); so the figure lies between
 * 0 and 268. Only part of the song is sampled: frames spread over the first half of an MP3,
 * over about half the song's samples for the other formats.
 *
 * Returns 0, and logs why under the tag "Amplora", when `filename` is NULL or shorter than
 * 4 bytes, the ending names no supported format, the file cannot be opened or read, no frame
 * decodes, or memory runs out. A silent song measures levels of 0 and gives its format's
 * offset alone: a silent MP3 gives 0, the same value as a failure.
 *
 * Not reentrant: it uses the library's process-wide buffers; the JNI method AmploraEXE
 * guards it against overlapping calls. The 100000-byte decoded-audio buffer must be in place,
 * as the JNI method AmploraEXE puts it; without it the analysis stops before its first decode
 * and returns 0.
 */
AMPLORA_EXPORT int vedur_autovolume_from_pcm(char *filename, int intervalVal);

/* ---- Little-endian readers ----------------------------------------------------------------- */

/* The unsigned 16-bit value of the 2 bytes at `aInBuffer`, low byte first (0 to 65535).
 * 0, with a log line, when `aInBuffer` is NULL. Reentrant. */
AMPLORA_EXPORT unsigned short Get16Bit(unsigned char *aInBuffer);

/* The unsigned 32-bit value of the 4 bytes at `aInBuffer`, low byte first (0 to 2^32 - 1).
 * 0, with a log line, when `aInBuffer` is NULL. Reentrant. */
AMPLORA_EXPORT unsigned long Get32Bit(unsigned char *aInBuffer);

/* ---- MPEG Layer III header knowledge ------------------------------------------------------ */

/* Layer III bit rates in kbit/s, by the header's 4-bit bit-rate index, for MPEG-1 and for
 * MPEG-2 (the low sampling frequencies); and sample rates in Hz by its 2-bit sample-rate index.
 * An entry of 0 marks free format (index 0), the forbidden bit-rate index 15 or the reserved
 * sample-rate index 3: such a header is not accepted. Constant; read them from any thread. */
AMPLORA_EXPORT extern const int BITRATES_MPEG1_L3[16];
AMPLORA_EXPORT extern const int BITRATES_MPEG2_L3[16];
AMPLORA_EXPORT extern const int SAMPLERATES_MPEG1_L3[4];
AMPLORA_EXPORT extern const int SAMPLERATES_MPEG2_L3[4];

/* Byte offset at which the audio of `filename` starts: just past a leading ID3v2 tag (its
 * size plus its 10 header bytes), or 0 when the file has no complete tag header, cannot be
 * opened, or `filename` is NULL. Opens and closes the file itself. It reads the first 10 bytes
 * alone, so it works on a file of any size that the process can open (a 32-bit process
 * without large-file support cannot open one past 2 GiB: 0). Reentrant. */
AMPLORA_EXPORT int MelvariInit(char *filename);

/* The ID3v2 tag size in bytes (without its 10 header bytes), from the four syncsafe size
 * bytes (7 bits each, most significant first) at `arr`. The four bytes are overwritten with
 * the result's packed big-endian bytes. 0, with a log line (tag "jni"), when `arr` is NULL.
 * Reentrant on distinct arrays. */
AMPLORA_EXPORT int SID3Hexa2Deci(unsigned char *arr);

/* Seconds spanned by `frames` frames of 1152 samples at `mSampleRate` Hz, in whole seconds
 * (the fraction dropped, as a double). 0.0 when `mSampleRate` is 0. Reentrant. */
AMPLORA_EXPORT double SFrames2Seconds(int frames, int mSampleRate);

/* Number, counted from 1, of the 1152-sample frame that holds the time `seconds` at
 * `mSampleRate` Hz: seconds * mSampleRate / 1152 + 1, truncated. A number beyond the int range
 * gives INT_MAX or INT_MIN, whichever is nearer, and no number (NaN) gives 0. Reentrant. */
AMPLORA_EXPORT int SSeconds2Frames(double seconds, int mSampleRate);

/* ---- MP3 analyses from frame headers alone ------------------------------------------------ */
/*
 * These read the Layer III frame headers and one gain value (0..255, from the frame's side
 * information) per frame, without decoding. A "frame" is a span of 1152 samples
 * (two coded frames of MPEG-2); frame indices count frames from the end of a leading ID3v2
 * tag, from 0. Each call opens and closes the file itself and never writes to it; the caller
 * keeps ownership of `filename`. A NULL `filename` is handled as a file that cannot be opened.
 * None of them logs except MelvariEXE and MelvariDataRetrieve (tag "jni"), and the size rule.
 *
 * Size rule: sizes and offsets are ints, as in the interface. A file of more than
 * 2147483647 (INT_MAX) bytes does not fit that arithmetic; every analysis below refuses it
 * with its failure value, as a file that cannot be opened, and logs at priority 6 under the
 * tag "jni" (no prefix):
 *     "@ file too large for the header analyses: over 2147483647 bytes\n"
 * It never returns a length, offset or figure for such a file. Files up to INT_MAX bytes get
 * the results of the int arithmetic. Any int is a valid argument: an offset that is negative
 * or lies past the end of the file gives the failure value or the documented position at
 * once, without reading.
 */

/* Whole-song loudness, in gain units (0..255): the root mean square of the smoothed gains
 * over the song without its quiet lead-in and tail. 0.0 when the file cannot be opened or the
 * measured part is 5 frames or fewer. Reentrant. */
AMPLORA_EXPORT double AmploraEXE(char *filename);

/* Mean gain (0..255) of the first `nframe` frames found from the absolute byte offset
 * `startPt` on (a leading ID3v2 tag is not skipped; SMP3GetExactPt gives a suitable offset).
 * 0.0 when `nframe` <= 0, `startPt` < 0, the file cannot be opened or is too large, or fewer
 * than `nframe` frames follow (always so for a `startPt` within 12 bytes of the end or past
 * it). Reentrant. */
AMPLORA_EXPORT double AutoVolumeRegionEXE(char *filename, int startPt, int nframe);

/* Section map: numSectionRegion pairs of ints (level, end frame), level 0 for quiet passages,
 * 1 for the ordinary body, 2 for highlights; each section ends (exclusive) where the next
 * begins, and the last pair is always (0, number of frames). NULL when the file cannot be
 * opened, the song is too short (fewer than six 300-frame chunks) or memory runs out, with
 * numSectionRegion 0. The caller frees the array with free(). Logs both thresholds. Not
 * reentrant: the count lives in a global. */
AMPLORA_EXPORT int *MelvariEXE(char *filename);
/* numSectionRegion: the number of (level, end frame) pairs in the array of the latest
 * MelvariEXE call, 0 after one that returned NULL, 0 before any call. Written by MelvariEXE
 * without a lock: read it from the thread that made the call. GetMelvariFrameNum returns it. */
AMPLORA_EXPORT int GetMelvariFrameNum(void);
AMPLORA_EXPORT extern int numSectionRegion;

/* Waveform outline: avgFrame_waveForm bytes, one per chunk of `intervalVal` frames from frame
 * initFramePos on (the last chunk may be shorter), each 0 (quietest chunk) to 100 (loudest);
 * all 0 when the chunks are alike. Not a string: 0 bytes occur and there is no terminator.
 * NULL when the file cannot be opened, `intervalVal` < 1, no chunk remains or memory runs out,
 * with avgFrame_waveForm 0. The caller frees the block with free(). Not reentrant: the counts
 * live in globals. */
AMPLORA_EXPORT char *MelvariWaveFormEXE(char *filename, int intervalVal);
/* avgFrame_waveForm: bytes in the outline of the latest MelvariWaveFormEXE call, 0 after one
 * that returned NULL. initFramePos: the frame at which its first chunk starts, 0 when the call
 * read no song. Both 0 before any call; written without a lock, so read them from the thread
 * that made the call. The two getters return them. */
AMPLORA_EXPORT int GetMelvariWaveFormNum(void);
AMPLORA_EXPORT int GetMelvariLowIndexPos(void);
AMPLORA_EXPORT extern int avgFrame_waveForm;
AMPLORA_EXPORT extern int initFramePos;

/*
 * Stream facts from the first frame header at or after the byte offset `ID3EndPoint`
 * (MelvariInit's result): sets *hz to its sample rate in Hz and *aFrameLen to its length in
 * bytes, and returns the song's length in whole seconds, estimated as if every frame were as
 * long as the first and the file ended in a 128-byte tag. Logs its seven figures (tag "jni").
 *
 * Returns 0, with a log line, and writes neither output when `hz` or `aFrameLen` is NULL, or
 * `ID3EndPoint` < 0, or the file cannot be opened or is too large. Returns 0 without
 * touching *aFrameLen when there is no acceptable frame header (*hz may then hold the rate of
 * the last rejected candidate), which is always so for an `ID3EndPoint` within 12 bytes of
 * the end or past it. A file too short for one whole frame past the trailing tag also gives 0.
 * Reentrant.
 */
AMPLORA_EXPORT int MelvariDataRetrieve(char *filename, int *hz, int *aFrameLen, int ID3EndPoint);

/*
 * Byte offset of the first frame header at or after a quarter point of the song:
 * `startFrameOffset` quarters (0..4; a negative value counts as 1) of `total_SongLen` seconds,
 * the point taken one frame later than that time (so 0 gives the second frame).
 * `total_SongLen` (seconds), `SampleRateMS` (Hz) and `aFrameLen` (bytes) come from
 * MelvariDataRetrieve, `ID3EndPoint` (bytes) from MelvariInit. Without a header after the
 * point, the offset of the last 12 bytes examined (12 before the point when it lies past the
 * end). -1, never a real position, when the file cannot be opened or is too large, or the
 * arguments point before the file or past 2^31 - 1 (or give a frame number beyond the int
 * range); any negative result names no position. Suits
 * AutoVolumeRegionEXE's `startPt`. Logs nothing. Reentrant.
 */
AMPLORA_EXPORT int SMP3GetExactPt(char *filename, int startFrameOffset, int total_SongLen,
                                  int SampleRateMS, int aFrameLen, int ID3EndPoint);

#ifdef __cplusplus
}
#endif

#endif
