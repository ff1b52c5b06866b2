// A cache is outside input: anyone who can write the file can put anything in it. So each
// record, whatever holds it, is checked as data before any of it is used: every member against
// what the command named in the record writes (types, ranges, and the detail's own members for
// that command), so that a record can neither crash a report nor put words in it.
#ifndef AMPLORA_TOOLS_CACHE_RECORD_CHECK_H
#define AMPLORA_TOOLS_CACHE_RECORD_CHECK_H

#include <optional>
#include <string_view>

#include "cache_record.h"
#include "report_writer.h"

namespace amplora::cli {

// A record nests two levels (the record, its detail); a text nesting deeper than this is no
// record, and is refused before it is built.
inline constexpr int kMaxRecordDepth = 4;

// `text` as one JSON value; discarded (is_discarded()) when it is not one, or nests deeper than
// kMaxRecordDepth. Parsing keeps no stack of its own, and the deep parts are never built.
Json parse_record_text(std::string_view text);

// The record `object` holds, when it is one that its command could have written: a loudness
// record has a figure of 0..268 that agrees with its status, one of the library's reasons for a
// 0, one of the four formats and no detail; a gain record has its mode, a format of the gain
// walk, and a detail of exactly the members a song measured alone has, of their types and
// within their ranges, agreeing with its status and mode. Nothing for any other object.
std::optional<CacheRecord> checked_record(const Json &object);

}  // namespace amplora::cli

#endif
