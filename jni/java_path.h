// Turns a Java string into the path bytes the file system knows.
#ifndef AMPLORA_JAVA_PATH_H
#define AMPLORA_JAVA_PATH_H

#include <cstddef>
#include <cstdint>

namespace amplora {

// Standard UTF-8 of `length` UTF-16 code units, as a new NUL-terminated heap string (free it
// with free). Characters outside the Basic Multilingual Plane come from surrogate pairs and
// become one 4-byte sequence each. Returns null for an unpaired surrogate or a U+0000, which
// no file name can hold, and when memory runs out.
char *utf16_to_utf8_path(const uint16_t *units, size_t length);

}  // namespace amplora

#endif
