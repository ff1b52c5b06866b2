// Reads back one flat JSON object (string and integer members only), as the cache writes them.
#ifndef AMPLORA_TOOLS_FLAT_JSON_H
#define AMPLORA_TOOLS_FLAT_JSON_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace amplora_cli {

using FlatValue = std::variant<std::string, int64_t>;
using FlatObject = std::map<std::string, FlatValue, std::less<>>;

// The members of `text`, which must be exactly one object and nothing else but blanks; nothing
// for any other text (a torn line, a nested value, a number out of range, a repeated key).
std::optional<FlatObject> parse_flat_object(std::string_view text);

}  // namespace amplora_cli

#endif
