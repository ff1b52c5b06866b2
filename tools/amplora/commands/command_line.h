// The tool's command line: one parser with a subcommand per command, each with its own options
// and its own --help. With no command word the words are those of `loudness`.
#ifndef AMPLORA_TOOLS_COMMAND_LINE_H
#define AMPLORA_TOOLS_COMMAND_LINE_H

#include <span>
#include <string>
#include <vector>

#include "cli.h"

namespace amplora::cli {

using RunCommand = int (*)(const Options &options, std::span<char *> operands);

struct CommandLine {
    RunCommand run = nullptr;  // null: nothing to run, exit with `status`
    int status = 0;            // 0 after --help or --version, 2 after a usage error
    Options options;
    // The files and folders, in their order: the words that are not options (and every word
    // after "--"), or the lines of --files-from.
    std::vector<std::string> operands;
};

// Parses the words of the process; help, the version and usage errors are printed here.
CommandLine parse_command_line(int argc, char **argv);

}  // namespace amplora::cli

#endif
