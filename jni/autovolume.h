// The analysis entry point: the loudness figure of one file, chosen by its extension.
#ifndef AMPLORA_AUTOVOLUME_H
#define AMPLORA_AUTOVOLUME_H

#include "amplora/amplora.h"

#endif
