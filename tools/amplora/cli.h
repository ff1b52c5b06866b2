// The command-line tool's shared pieces: options common to every command and output helpers.
#ifndef AMPLORA_TOOLS_CLI_H
#define AMPLORA_TOOLS_CLI_H

#include <span>
#include <string>

namespace amplora_cli {

struct Options {
    bool json = false;
    bool verbose = false;
};

// A command takes the words after its name; it returns the process exit status.
struct Command {
    const char *name;
    const char *usage;    // the words after "amplora <name>"
    const char *summary;  // one line for --help
    int (*run)(const Options &options, std::span<char *> args);
};

std::span<const Command> commands();

// A JSON string literal for `text` (quotes included).
std::string json_string(const std::string &text);

// Prints "amplora: <message>" to stderr and returns 2, the status of a usage error.
int usage_error(const std::string &message);

// Parses a whole decimal int; false for anything else.
bool parse_int(const char *text, int *value);

}  // namespace amplora_cli

#endif
