// The file callback table over C stdio, through which the demuxers reach a file.
#ifndef AMPLORA_SCMN_MFAL_LINUX_H
#define AMPLORA_SCMN_MFAL_LINUX_H

#include <cstdio>

#include "codec/scmn_mfal.h"

// The file-name holder, reached through pdata[0] of the table.
struct MFAL_DATA {
    char filename[512];
};

// One open file; its address is the handle the open callback returns.
struct MFAL_CTX {
    std::FILE *file;
};

// Fills the table for `filename` without opening the file. Returns 0, or non-zero (with the
// table untouched) when the path does not fit the holder or the holder cannot be allocated.
int scmn_mfal_init(char *filename, SCMN_MFAL *mfal);

namespace amplora {
// Frees the file-name holder of a table that scmn_mfal_init filled (no log line); after its
// demuxer has been deleted, or when none was created.
void release_mfal_holder(SCMN_MFAL *mfal);
// errno of the last failed open through the table filled last (0 when every open succeeded),
// so that a demuxer refusing a file can be told from a file that cannot be opened.
int mfal_open_error();
}  // namespace amplora

#endif
