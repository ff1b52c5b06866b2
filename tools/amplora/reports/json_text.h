// The one JSON writer of the tool: every report, cache record, worker message and --json of a
// command is written through it, so that each is valid UTF-8 whatever its strings hold, and
// names a file the same way (put_path).
#ifndef AMPLORA_TOOLS_JSON_TEXT_H
#define AMPLORA_TOOLS_JSON_TEXT_H

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace amplora::cli {

// Objects keep their members in the order they were set. Only declared here: the files that
// build or read JSON include <nlohmann/json.hpp>, which costs a second of each one's compile
// and three of its lint.
using Json = nlohmann::ordered_json;

// The bytes of `text` in lower-case hexadecimal, two digits a byte; and back (nothing when
// `hex` is not such a text).
std::string hex_bytes(std::string_view text);
std::optional<std::string> bytes_of_hex(std::string_view hex);

// Sets `record`'s "file" to `path` made UTF-8 (utf8_replaced), and "file_hex" to its exact bytes
// when that changed it; every record that names a file names it through this.
void put_path(Json &record, const std::string &path);

// The text of `value` on one line, without spaces: the records of reports, caches and workers.
std::string json_text(const Json &value);

// The text of `value` on one line as the header commands print it, for people to read: a space
// after each colon and comma, and every number that is not whole with six decimals.
std::string spaced_json_text(const Json &value);

}  // namespace amplora::cli

#endif
