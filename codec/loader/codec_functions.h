// Every function of the codec interface, once: its result, name, parameters, the arguments that
// forward them, the result when the codec library is not there, and whether a call may open the
// library (start-up and create do; everything else needs a handle, and so a library already
// open, or has nothing to do without one).
#ifndef AMPLORA_CODEC_LOADER_CODEC_FUNCTIONS_H
#define AMPLORA_CODEC_LOADER_CODEC_FUNCTIONS_H

#include "codec/decoder_history.h"
#include "codec/saac.h"
#include "codec/saacf.h"
#include "codec/sflac.h"
#include "codec/sflacf.h"
#include "codec/smp123.h"
#include "codec/swma.h"
#include "codec/swmf.h"

// A start-up that cannot find its library reports this; the caller only logs it.
#define AMPLORA_CODEC_MISSING_INIT (-1)

// codec_forwarders.cpp expands each row into one function definition. Parameters and arguments
// keep their parentheses, which hide their commas from the preprocessor and are pasted as written
// after the name, so both lists must agree in order and names. For smp123d_delete the body ends in
// "return codec->smp123d_delete (dec);". Void functions give (void)0 as their missing result,
// because C++ lets a void function return a void expression and one macro body then fits all rows.
// The deinit rows pass false, so shutting down never loads a library just to close it. Every line
// except the last needs its backslash.
#define AMPLORA_CODEC_FUNCTIONS(X)                                                                 \
    X(int, smp123_init, (void), (), AMPLORA_CODEC_MISSING_INIT, true)                              \
    X(void, smp123_deinit, (void), (), (void)0, false)                                             \
    X(SMP123D, smp123d_create, (SMP123D_INIT_DSC * dsc, void *reserved), (dsc, reserved), nullptr, \
      true)                                                                                        \
    X(int, smp123d_decode, (SMP123D dec, SCMN_BITB * bitb, SCMN_AUDB * audb, SMP123D_STAT * stat), \
      (dec, bitb, audb, stat), SMP123D_ERR_UNEXPECTED, false)                                      \
    X(void, smp123d_delete, (SMP123D dec), (dec), (void)0, false)                                  \
    X(int, saac_init, (void), (), AMPLORA_CODEC_MISSING_INIT, true)                                \
    X(void, saac_deinit, (void), (), (void)0, false)                                               \
    X(SAACD, saacd_create, (SAACD_INIT_DSC * dsc, void *reserved), (dsc, reserved), nullptr, true) \
    X(int, saacd_decode, (SAACD dec, SCMN_BITB * bitb, SCMN_AUDB * audb, SAACD_STAT * stat),       \
      (dec, bitb, audb, stat), SAACD_ERR_UNEXPECTED, false)                                        \
    X(void, saacd_delete, (SAACD dec), (dec), (void)0, false)                                      \
    X(SAACFD, saacfd_create,                                                                       \
      (SCMN_MFAL * fal, SAACFD_INIT_DSC * dsc, SAACFD_INFO * info, void *reserved),                \
      (fal, dsc, info, reserved), nullptr, true)                                                   \
    X(int, saacfd_get_fmt, (SAACFD demux, unsigned char *buf, int buf_size, int *size),            \
      (demux, buf, buf_size, size), SAACFD_ERR_UNEXPECTED, false)                                  \
    X(int, saacfd_seek, (SAACFD demux, SAACF_TIME * time, SAACF_TIME * keytime),                   \
      (demux, time, keytime), SAACFD_ERR_UNEXPECTED, false)                                        \
    X(int, saacfd_get_frm,                                                                         \
      (SAACFD demux, unsigned char *buf, int buf_size, unsigned int *parsed_bytes,                 \
       SAACF_TIME *start, SAACF_TIME *end),                                                        \
      (demux, buf, buf_size, parsed_bytes, start, end), SAACFD_ERR_UNEXPECTED, false)              \
    X(void, saacfd_delete, (SAACFD demux), (demux), (void)0, false)                                \
    X(int, sflac_init, (void), (), AMPLORA_CODEC_MISSING_INIT, true)                               \
    X(void, sflac_deinit, (void), (), (void)0, false)                                              \
    X(SFLACD, sflacd_create, (SFLACD_INIT_DSC * dsc, void *reserved), (dsc, reserved), nullptr,    \
      true)                                                                                        \
    X(int, sflacd_decode, (SFLACD dec, SCMN_BITB * bitb, SCMN_AUDB * audb, SFLACD_STAT * stat),    \
      (dec, bitb, audb, stat), SFLACD_ERR_UNEXPECTED, false)                                       \
    X(void, sflacd_delete, (SFLACD dec), (dec), (void)0, false)                                    \
    X(SFLACFD, sflacfd_create,                                                                     \
      (SCMN_MFAL * fal, SFLACFD_INIT_DSC * dsc, SFLACFD_INFO * info, void *reserved),              \
      (fal, dsc, info, reserved), nullptr, true)                                                   \
    X(int, sflacfd_get_fmt, (SFLACFD demux, unsigned char *buf, int *size), (demux, buf, size),    \
      SFLACFD_ERR_UNKNOWN, false)                                                                  \
    X(int, sflacfd_seek, (SFLACFD demux, SFLACF_TIME * time, SFLACF_TIME * keytime),               \
      (demux, time, keytime), SFLACFD_ERR_UNKNOWN, false)                                          \
    X(int, sflacfd_get_frm,                                                                        \
      (SFLACFD demux, unsigned char *buf, int buf_size, unsigned int *parsed_bytes,                \
       SFLACF_TIME *start, SFLACF_TIME *end),                                                      \
      (demux, buf, buf_size, parsed_bytes, start, end), SFLACFD_ERR_UNKNOWN, false)                \
    X(void, sflacfd_delete, (SFLACFD demux), (demux), (void)0, false)                              \
    X(int, swma_init, (void), (), AMPLORA_CODEC_MISSING_INIT, true)                                \
    X(void, swma_deinit, (void), (), (void)0, false)                                               \
    X(SWMAD, swmad_create, (SWMAD_INIT_DSC * dsc, void *reserved), (dsc, reserved), nullptr, true) \
    X(int, swmad_decode, (SWMAD dec, SCMN_BITB * bitb, SCMN_AUDB * audb, SWMAD_STAT * stat),       \
      (dec, bitb, audb, stat), SWMAD_ERR_UNEXPECTED, false)                                        \
    X(void, swmad_delete, (SWMAD dec), (dec), (void)0, false)                                      \
    X(SWMFD, swmfd_create,                                                                         \
      (SCMN_MFAL * fal, SWMFD_INIT_DSC * dsc, SWMFD_INFO * info, void *reserved),                  \
      (fal, dsc, info, reserved), nullptr, true)                                                   \
    X(int, swmfd_get_format, (SWMFD demux, int index, unsigned char *buf, int *size),              \
      (demux, index, buf, size), SWMFD_ERR_UNEXPECTED_CALL, false)                                 \
    X(void, swmfd_delete, (SWMFD demux), (demux), (void)0, false)                                  \
    X(SWMFDS, swmfds_open, (SWMFD demux, int index, int flags), (demux, index, flags), nullptr,    \
      false)                                                                                       \
    X(int, swmfds_get_info_aud, (SWMFDS strm, SWMFDS_INFO_AUD * info), (strm, info),               \
      SWMFD_ERR_UNEXPECTED_CALL, false)                                                            \
    X(int, swmfds_seek, (SWMFDS strm, SWMF_TIME * time, SWMF_TIME * keytime, void *reserved),      \
      (strm, time, keytime, reserved), SWMFD_ERR_UNEXPECTED_CALL, false)                           \
    X(int, swmfds_get_frm,                                                                         \
      (SWMFDS strm, unsigned char *buf, int buf_size, unsigned int *parsed_bytes,                  \
       SWMF_TIME *start, SWMF_TIME *end, void *reserved),                                          \
      (strm, buf, buf_size, parsed_bytes, start, end, reserved), SWMFD_ERR_UNEXPECTED_CALL, false) \
    X(void, swmfds_close, (SWMFDS strm), (strm), (void)0, false)

// The optional extension of codec/decoder_history.h: a library without it is still whole, and a
// call then does nothing, as for a decoder that takes no history.
#define AMPLORA_CODEC_OPTIONAL_FUNCTIONS(X)                                                        \
    X(int, smp123d_set_history, (SMP123D dec, const unsigned char *bytes, int size),               \
      (dec, bytes, size), 0, false)                                                                \
    X(int, saacd_set_history, (SAACD dec, const unsigned char *frame, int size),                   \
      (dec, frame, size), 0, false)                                                                \
    X(int, swmad_set_history, (SWMAD dec, const unsigned char *frame, int size),                   \
      (dec, frame, size), 0, false)

#endif
