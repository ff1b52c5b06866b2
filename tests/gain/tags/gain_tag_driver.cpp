// Tags songs with the given values, one line per song: outcome, tab, reason, tab, path. The
// kill test runs it and stops it at random points.
// Usage: gain_tag_driver [--dry-run] TRACK_LUFS TRACK_PEAK [ALBUM_LUFS ALBUM_PEAK] -- CODEC FILE...
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gain_tags.h"

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    amplora::gain::TagOptions options;
    if (!args.empty() && args.front() == "--dry-run") {
        options.dry_run = true;
        args.erase(args.begin());
    }
    std::vector<double> numbers;
    size_t at = 0;
    for (; at < args.size() && args[at] != "--"; ++at)
        numbers.push_back(std::strtod(args[at].c_str(), nullptr));
    if ((numbers.size() != 2 && numbers.size() != 4) || at == args.size() ||
        (args.size() - at - 1) % 2 != 0) {
        std::fprintf(stderr, "usage: gain_tag_driver [--dry-run] TRACK_LUFS TRACK_PEAK "
                             "[ALBUM_LUFS ALBUM_PEAK] -- CODEC FILE...\n");
        return 2;
    }
    amplora::gain::GainValues values;
    values.track_lufs = numbers[0];
    values.track_peak = numbers[1];
    if (numbers.size() == 4) {
        values.album_lufs = numbers[2];
        values.album_peak = numbers[3];
    }
    int status = 0;
    for (size_t i = at + 1; i + 1 < args.size(); i += 2) {
        const auto report = amplora::gain::write_gain_tags(args[i + 1], args[i], values, options);
        std::printf("%s\t%s\t%s\n", amplora::gain::tag_outcome_name(report.outcome),
                    report.reason.c_str(), args[i + 1].c_str());
        std::fflush(stdout);
        if (report.outcome == amplora::gain::TagOutcome::kFailed) status = 1;
    }
    return status;
}
