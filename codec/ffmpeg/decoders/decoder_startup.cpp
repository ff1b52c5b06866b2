// Library-wide start-up and shut-down. FFmpeg needs none since 4.0, so they only report success.
#include "codec/saac.h"
#include "codec/sflac.h"
#include "codec/smp123.h"
#include "codec/swma.h"

extern "C" {
int smp123_init(void) { return 0; }
void smp123_deinit(void) {}
int saac_init(void) { return 0; }
void saac_deinit(void) {}
int sflac_init(void) { return 0; }
void sflac_deinit(void) {}
int swma_init(void) { return 0; }
void swma_deinit(void) {}
}
