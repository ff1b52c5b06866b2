// Text that every strict reader takes: well-formed UTF-8 (no overlong form, no surrogate,
// nothing above U+10FFFF) of characters that XML 1.0 allows (tab, line feed, carriage return
// and U+0020 on, without U+FFFE and U+FFFF). File names are bytes; the picture and the reports
// show them through this.
#ifndef AMPLORA_TOOLS_UTF8_TEXT_H
#define AMPLORA_TOOLS_UTF8_TEXT_H

#include <string>
#include <string_view>

namespace amplora_cli {

// Whether `bytes` is such text as it is.
bool is_valid_text(std::string_view bytes);

// `bytes` with every byte that is not part of such a character replaced by U+FFFD: a
// sequence cut short, overlong, encoding a surrogate or a value above U+10FFFF gives one
// U+FFFD per byte, and so does a forbidden character (a control, U+FFFE, U+FFFF). Valid text
// comes back unchanged; the result is always valid.
std::string valid_text(std::string_view bytes);

}  // namespace amplora_cli

#endif
