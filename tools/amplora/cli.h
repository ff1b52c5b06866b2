// The command-line tool's shared pieces: options common to every command and output helpers.
#ifndef AMPLORA_TOOLS_CLI_H
#define AMPLORA_TOOLS_CLI_H

#include <span>
#include <string>

namespace amplora_cli {

enum class ReportFormat { lines, json, jsonl, csv };

struct Options {
    bool json = false;
    bool verbose = false;
    ReportFormat report = ReportFormat::lines;
    int jobs = 0;             // worker processes of a scan; 0: one per online CPU
    double timeout_s = 60.0;  // a file that takes longer costs only itself
    bool quiet = false;       // no progress line and no summary
    std::string cache_path;   // empty: no cache
    std::string output_path;  // where `picture` writes; empty: standard output
    // `gain`: ReplayGain 2.0 measurement and tags.
    double target_lufs = -18.0;   // --target: the loudness the gains bring a song to
    bool album = false;           // -a, --album: the songs of each folder form an album
    bool album_of_args = false;   // --album-of-args: every file given forms one album
    bool fast = false;            // --fast: a sampled estimate; never writes tags
    bool tag = false;             // --tag: write the tags (nothing is written without it)
    bool dry_run = false;         // --dry-run: show the tags --tag would write
    bool preserve_mtime = false;  // --preserve-mtime: a tagged song keeps its times
    // Words of the command from this index on are operands even when they start with '-'
    // (they came after "--").
    size_t first_operand = 0;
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

// Seconds as "m:ss", or "h:mm:ss" from an hour on, rounded to the second.
std::string clock_time(double seconds);

// Parses a decimal number of seconds greater than 0; false for anything else.
bool parse_seconds(const char *text, double *value);

// Parses a loudness target in LUFS, from -70 to 0; false for anything else.
bool parse_lufs(const char *text, double *value);

}  // namespace amplora_cli

#endif
