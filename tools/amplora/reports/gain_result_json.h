// A gain result as JSON where it leaves the process: to a worker's scan over the socket, and
// into the cache. One writer and one checked reader, so that both edges hold the same members.
// Figures keep their full precision: the reports round them, and a result read back reports the
// same bytes as the one written.
#ifndef AMPLORA_TOOLS_GAIN_RESULT_JSON_H
#define AMPLORA_TOOLS_GAIN_RESULT_JSON_H

#include <optional>

#include "gain_result.h"
#include "report_writer.h"

namespace amplora::cli {

Json gain_result_json(const amplora::gain::GainResult &result);

// The result `object` holds, when it has exactly the members gain_result_json writes for its
// kind, each of its type and within its range; nothing for any other value. Anyone who can
// write a cache file can put anything in it, and nothing of it is used before this check.
std::optional<amplora::gain::GainResult> gain_result_of_json(const Json &object);

}  // namespace amplora::cli

#endif
