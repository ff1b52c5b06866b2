// Placeholders until the FFmpeg decoders land: creation fails, so every pipeline ends at once.
#include "codec/saac.h"
#include "codec/sflac.h"
#include "codec/smp123.h"
#include "codec/swma.h"

extern "C" {
SMP123D smp123d_create(SMP123D_INIT_DSC *, void *) { return nullptr; }
// The arguments are not touched, so the return code is all a caller learns.
int smp123d_decode(SMP123D, SCMN_BITB *, SCMN_AUDB *, SMP123D_STAT *) { return SMP123D_ERR_UNSUPPORTED; }
// Does nothing for any handle, null included, since create never gives one out.
void smp123d_delete(SMP123D) {}
SAACD saacd_create(SAACD_INIT_DSC *, void *) { return nullptr; }
int saacd_decode(SAACD, SCMN_BITB *, SCMN_AUDB *, SAACD_STAT *) { return SAACD_ERR_UNSUPPORTED; }
void saacd_delete(SAACD) {}
// flac_decoder.cpp defines these three sflacd functions under the same C names, so a binary can
// link only one of the two sets.
SFLACD sflacd_create(SFLACD_INIT_DSC *, void *) { return nullptr; }
int sflacd_decode(SFLACD, SCMN_BITB *, SCMN_AUDB *, SFLACD_STAT *) { return SFLACD_ERR_UNSUPPORTED; }
void sflacd_delete(SFLACD) {}
SWMAD swmad_create(SWMAD_INIT_DSC *, void *) { return nullptr; }
int swmad_decode(SWMAD, SCMN_BITB *, SCMN_AUDB *, SWMAD_STAT *) { return SWMAD_ERR_UNSUPPORTED; }
void swmad_delete(SWMAD) {}
}
