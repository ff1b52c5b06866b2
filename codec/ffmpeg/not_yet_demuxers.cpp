// Placeholders until the FFmpeg demuxers land: creation fails, so every pipeline ends at once.
#include "codec/saacf.h"
#include "codec/sflacf.h"
#include "codec/swmf.h"

extern "C" {
// The info structure is left unwritten, so a caller must test the handle before reading it.
SAACFD saacfd_create(SCMN_MFAL *, SAACFD_INIT_DSC *, SAACFD_INFO *, void *) { return nullptr; }
// The size output is not written either; only the return code has meaning.
int saacfd_get_fmt(SAACFD, unsigned char *, int, int *) { return SAACFD_ERR_UNSUPPORTED; }
int saacfd_seek(SAACFD, SAACF_TIME *, SAACF_TIME *) { return SAACFD_ERR_UNSUPPORTED; }
int saacfd_get_frm(SAACFD, unsigned char *, int, unsigned int *, SAACF_TIME *, SAACF_TIME *) {
    return SAACFD_ERR_UNSUPPORTED;
}
void saacfd_delete(SAACFD) {}
// flac_demuxer.cpp defines the same five sflacfd functions, so only one of the two sets can go
// into a binary.
SFLACFD sflacfd_create(SCMN_MFAL *, SFLACFD_INIT_DSC *, SFLACFD_INFO *, void *) { return nullptr; }
// These three calls answer SFLACFD_ERR_UNKNOWN, where the saacfd and swmfd ones give their own
// unsupported code.
int sflacfd_get_fmt(SFLACFD, unsigned char *, int *) { return SFLACFD_ERR_UNKNOWN; }
int sflacfd_seek(SFLACFD, SFLACF_TIME *, SFLACF_TIME *) { return SFLACFD_ERR_UNKNOWN; }
int sflacfd_get_frm(SFLACFD, unsigned char *, int, unsigned int *, SFLACF_TIME *, SFLACF_TIME *) {
    return SFLACFD_ERR_UNKNOWN;
}
void sflacfd_delete(SFLACFD) {}
SWMFD swmfd_create(SCMN_MFAL *, SWMFD_INIT_DSC *, SWMFD_INFO *, void *) { return nullptr; }
int swmfd_get_format(SWMFD, int, unsigned char *, int *) { return SWMFD_ERR_UNSUPPORTED; }
void swmfd_delete(SWMFD) {}
// A stream handle is opened from a demuxer handle, and swmfd_create gives none, so this too
// returns null and the swmfds calls below have no stream to work on.
SWMFDS swmfds_open(SWMFD, int, int) { return nullptr; }
int swmfds_get_info_aud(SWMFDS, SWMFDS_INFO_AUD *) { return SWMFD_ERR_UNSUPPORTED; }
int swmfds_seek(SWMFDS, SWMF_TIME *, SWMF_TIME *, void *) { return SWMFD_ERR_UNSUPPORTED; }
int swmfds_get_frm(SWMFDS, unsigned char *, int, unsigned int *, SWMF_TIME *, SWMF_TIME *, void *) {
    return SWMFD_ERR_UNSUPPORTED;
}
void swmfds_close(SWMFDS) {}
}
