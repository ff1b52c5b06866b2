// Where the audio of an MP3 file starts: past a leading ID3v2 tag, if there is one.
#ifndef AMPLORA_ID3_TAG_H
#define AMPLORA_ID3_TAG_H

#include <cstdio>

namespace amplora {

// The end of the ID3v2 tag that starts the stream, read from where `fp` stands (the start of
// the file); 0 without a tag. The stream is left wherever the reads brought it.
int id3_tag_end(std::FILE *fp);

}  // namespace amplora

#endif
