// amplora FILE...: the loudness figure of each file, exactly as the Java app gets it (the same
// busy guard, decoded-audio buffer and analysis, without a JVM).
#include <cstdio>
#include <cstring>
#include <string>

#include "amplora/amplora.h"
#include "cli.h"
#include "commands.h"
#include "guarded_analysis.h"

namespace amplora_cli {
namespace {

class ArgumentPath final : public amplora::PathSource {
public:
    explicit ArgumentPath(const char *path) : path_(path) {}
    bool present() const override { return path_ != nullptr; }
    char *copy() override { return strdup(path_); }

private:
    const char *path_;
};

}  // namespace

int run_loudness(const Options &options, std::span<char *> files) {
    if (files.empty()) return usage_error("no file given");
    amplora::start_decoder_libraries();
    bool every_file_analysed = true;
    if (options.json) std::printf("[");
    for (size_t i = 0; i < files.size(); ++i) {
        ArgumentPath path(files[i]);
        const int figure = amplora::run_guarded_analysis(path, vedur_autovolume_from_pcm);
        every_file_analysed = every_file_analysed && figure > 0;
        if (options.json) {
            std::printf("%s{\"file\": %s, \"loudness\": %d}", i == 0 ? "" : ", ",
                        json_string(files[i]).c_str(), figure);
        } else {
            std::printf("%d\t%s\n", figure, files[i]);
        }
    }
    if (options.json) std::printf("]\n");
    amplora::stop_decoder_libraries();
    return every_file_analysed ? 0 : 1;
}

}  // namespace amplora_cli
