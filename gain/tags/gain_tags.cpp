#include "gain_tags.h"

namespace amplora_gain {

TagReport write_gain_tags(const std::string &, const std::string &, const GainValues &,
                          const TagOptions &) {
    TagReport report;
    report.reason = "tag writing not built";
    return report;
}

}  // namespace amplora_gain
