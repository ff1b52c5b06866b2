/* Optional extension of the MP3, AAC and WMA decoder libraries: what came before a frame.
 *
 * The analysis decodes frames that lie far apart, and such a frame does not decode to its own
 * audio on its own: an MP3 frame takes part of its data from the bit reservoir in the frames
 * before it and overlap-adds with the granule before it, and an AAC or WMA frame overlap-adds
 * with the frame before it. A decoder that is handed what comes before the frame can give the
 * frame's audio exactly as a decode of the whole file does.
 *
 *   smp123d_set_history(dec, bytes, size): the `size` bytes of the file that lie right before
 *     the frame header at the next decode call's bitb.addr (the analysis hands at least two
 *     frame lengths and 511 bytes, fewer at the start of the audio).
 *   saacd_set_history(dec, frame, size), swmad_set_history(dec, frame, size): the whole frame
 *     that the demuxer delivered just before the one of the next decode call.
 *
 * Each applies to the next decode call of that handle only; the caller keeps the bytes valid
 * until that call returns, and the decoder copies nothing. They return 0, or the decoder's
 * invalid-argument status for a null handle, a negative size, or a null pointer with a
 * positive size.
 *
 * The functions are declared weak: a decoder library that does not provide them (the
 * platform's own) leaves them null, the analysis then makes no such call, and that decoder
 * sees exactly the calls and bytes it always has. Nothing else about a decode call changes:
 * its input, its statuses, and what `read` counts are as without the history. */
#ifndef DECODER_HISTORY_H
#define DECODER_HISTORY_H

#include "saac.h"
#include "smp123.h"
#include "swma.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SCMN_OPTIONAL __attribute__((weak))

SCMN_OPTIONAL int smp123d_set_history(SMP123D dec, const unsigned char *bytes, int size);
SCMN_OPTIONAL int saacd_set_history(SAACD dec, const unsigned char *frame, int size);
SCMN_OPTIONAL int swmad_set_history(SWMAD dec, const unsigned char *frame, int size);

#ifdef __cplusplus
}
#endif

#endif
