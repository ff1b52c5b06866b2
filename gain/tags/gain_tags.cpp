#include "gain_tags.h"

namespace amplora_gain {

TagReport write_gain_tags(const std::string &, const std::string &, const GainValues &,
                          const TagOptions &) {
    TagReport report;
    report.reason = "tag writing not built";
    return report;
}

const char *tag_outcome_name(TagOutcome outcome) {
    switch (outcome) {
    case TagOutcome::written: return "written";
    case TagOutcome::unchanged: return "unchanged";
    case TagOutcome::would_write: return "dry-run";
    case TagOutcome::unsupported: return "unsupported";
    case TagOutcome::refused: return "refused";
    case TagOutcome::failed: return "failed";
    }
    return "failed";
}

}  // namespace amplora_gain
