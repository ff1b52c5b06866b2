// amplora: loudness figures and MP3 header analyses of songs, from the command line.
#include <android/log.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "cli.h"
#include "commands.h"

namespace amplora_cli {

std::span<const Command> commands() {
    static const Command table[] = {
        {"loudness", "FILE...", "loudness figure of each MP3, AAC, FLAC or WMA file (the default)",
         run_loudness},
        {"sections", "FILE.mp3", "section map: quiet parts, body and highlights, with times",
         run_sections},
        {"waveform", "FILE.mp3 [--interval N]", "outline of the song, one bar per N frames (100)",
         run_waveform},
        {"info", "FILE.mp3", "sample rate, frame length, song length, gain loudness, quarter points",
         run_info},
        {"region", "FILE.mp3 [--quarter Q] [--frames N]",
         "mean frame gain of N frames (100) from quarter Q (0..4, default 1)", run_region},
    };
    return table;
}

}  // namespace amplora_cli

namespace {

void print_help() {
    std::printf(
        "usage: amplora [--json] [--verbose] [COMMAND] ARGS...\n"
        "\n"
        "With no command, amplora FILE... prints the loudness figure of each file, one line\n"
        "per file (figure, a tab, the path), and exits with 1 when any file gives 0.\n"
        "\n"
        "commands:\n");
    for (const amplora_cli::Command &command : amplora_cli::commands()) {
        std::printf("  %-9s %-36s %s\n", command.name, command.usage, command.summary);
    }
    std::printf(
        "\n"
        "options:\n"
        "  --json     print results as JSON, for scripts\n"
        "  --verbose  show the library's log on stderr (silenced otherwise)\n"
        "  --help     show this text\n");
}

const amplora_cli::Command *find_command(const char *name) {
    for (const amplora_cli::Command &command : amplora_cli::commands()) {
        if (std::strcmp(command.name, name) == 0) return &command;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char **argv) {
    amplora_cli::Options options;
    std::vector<char *> words;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        if (!options_done && std::strcmp(argv[i], "--") == 0) {
            options_done = true;
        } else if (!options_done && std::strcmp(argv[i], "--json") == 0) {
            options.json = true;
        } else if (!options_done && std::strcmp(argv[i], "--verbose") == 0) {
            options.verbose = true;
        } else if (!options_done && (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)) {
            print_help();
            return 0;
        } else {
            words.push_back(argv[i]);
        }
    }
    if (words.empty()) {
        print_help();
        return 2;
    }
    if (!options.verbose) __android_log_set_minimum_priority(ANDROID_LOG_SILENT);

    // After "--" every word is a file, even one named like a command.
    const amplora_cli::Command *command = options_done ? nullptr : find_command(words[0]);
    std::span<char *> args(words);
    if (command != nullptr) {
        args = args.subspan(1);
    } else {
        command = find_command("loudness");
    }
    return command->run(options, args);
}
