// The tool's commands: what each takes, its help and its options, as the parser defines them.
#ifndef AMPLORA_TOOLS_COMMAND_TABLE_H
#define AMPLORA_TOOLS_COMMAND_TABLE_H

#include <CLI/CLI.hpp>

#include <span>
#include <string>
#include <vector>

#include "cli.h"
#include "command_line.h"

namespace amplora::cli {

// What a command takes besides its options: one MP3 file, files and folders, or words that the
// command reads itself.
enum class Operands { kOneMp3, kFiles, kWords };

// Where the parser writes what it reads, until the whole line is checked.
struct ParseState {
    Options options;
    std::vector<std::string> operands;
    std::string files_from;
    bool null_separated = false;
};

struct CommandEntry {
    const char *name;
    const char *summary;  // its line in `amplora --help`
    const char *text;     // the top of `amplora NAME --help`: usage and what it does
    Operands operands;
    RunCommand run;
    // Adds the command's options, which write what they read to `state`.
    void (*add_options)(CLI::App &command, ParseState &state);
    const char *footer;  // the end of its help: the exit statuses
};

// Every command, `loudness` first.
std::span<const CommandEntry> command_table();

// The command named `name`, or null.
const CommandEntry *find_command(const std::string &name);

}  // namespace amplora::cli

#endif
