// Copies a file's extended attributes (user attributes, POSIX ACLs, security labels) to another,
// so that a copy renamed over a song keeps what the song carried beside its bytes.
#ifndef AMPLORA_GAIN_TAGS_EXTENDED_ATTRIBUTES_H
#define AMPLORA_GAIN_TAGS_EXTENDED_ATTRIBUTES_H

#include <string>

namespace amplora::gain {

// False, with the reason in `error`, when one could not be read or written; a filesystem
// without extended attributes has none to copy.
bool copy_extended_attributes(int from_fd, int to_fd, std::string &error);

}  // namespace amplora::gain

#endif
