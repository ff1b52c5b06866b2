// amplora: loudness figures and MP3 header analyses of songs, from the command line.
#include <android/log.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli.h"
#include "commands.h"

namespace amplora_cli {

// The table lives in static storage, so the returned span, and the pointers find_command takes
// into it, stay valid until the program ends. Both the help text and the lookup read it, so a new
// entry appears in both at once. The entry named "loudness" must stay, because main falls back to
// it by name and uses the result without a null check.
std::span<const Command> commands() {
    static const Command table[] = {
        {"loudness", "FILE|FOLDER...",
         "loudness figure of each MP3, AAC, FLAC or WMA song (the default)", run_loudness},
        {"sections", "FILE.mp3", "section map: quiet parts, body and highlights, with times",
         run_sections},
        {"waveform", "FILE.mp3 [--interval N]", "outline of the song, one bar per N frames (100)",
         run_waveform},
        {"info", "FILE.mp3",
         "sample rate, frame length, song length, gain loudness, quarter points", run_info},
        {"region", "FILE.mp3 [--quarter Q] [--frames N]",
         "mean frame gain of N frames (100) from quarter Q (0..4, default 1)", run_region},
        {"picture", "FILE.mp3 [-o FILE.svg]",
         "an SVG picture: waveform over the section map, file name, figure, length", run_picture},
        {"gain", "FILE|FOLDER... [--album] [--tag]",
         "ReplayGain 2.0: loudness (LUFS), gain (dB), peaks, range; tags", run_gain},
    };
    return table;
}

}  // namespace amplora_cli

namespace {

void print_help() {
    // The help blocks are passed as printf format strings, so a percent sign added to their text
    // has to be doubled.
    std::printf(
        "usage: amplora [OPTIONS] [COMMAND] ARGS...\n"
        "\n"
        "With no command, amplora FILE|FOLDER... prints the loudness figure of each song, one\n"
        "line per file (figure, a tab, the path). A folder is walked with every folder inside it,\n"
        "in sorted order, without following symbolic links; its MP3, AAC, FLAC and WMA files are\n"
        "analysed and other files skipped. Files are analysed by worker processes, and the report\n"
        "is the same for any number of them. A summary goes to stderr, and when stderr is a\n"
        "terminal a progress line too.\n"
        "Exit status: 0 when every file gave a figure, 1 when any gave 0 or failed, 2 for a usage\n"
        "error or a cache that cannot be opened.\n"
        "\n"
        "commands:\n");
    for (const amplora_cli::Command &command : amplora_cli::commands()) {
        // The widths line up the summaries: a name may take 9 characters and a usage 36. A longer
        // one is not cut but pushes its own summary to the right.
        std::printf("  %-9s %-36s %s\n", command.name, command.usage, command.summary);
    }
    std::printf(
        "\n"
        "options:\n"
        "  --json          print results as JSON, for scripts (a scan: one array of records)\n"
        "  --jsonl         a scan: one JSON record per line, each written as soon as it and\n"
        "                  every one before it are done\n"
        "  --csv           a scan: a header line, then one line of quoted fields per file\n"
        "                  (every record: file, loudness, format, status ok, no-figure or error,\n"
        "                  and the reason of an error)\n"
        "  -j, --jobs N    a scan: N worker processes (default: one per online CPU)\n"
        "  --timeout S     a scan: a file that takes more than S seconds fails (default 60)\n"
        "  --cache FILE    a scan: keep results in FILE (JSON lines) and reuse those of files\n"
        "                  whose size and modification time are unchanged\n"
        "  -q, --quiet     a scan: no progress line and no summary\n"
        "  -o FILE         picture: write the SVG to FILE instead of standard output\n"
        "  --target LUFS   gain: the loudness the gains bring songs to (default -18)\n"
        "  -a, --album     gain: the songs of each folder also form an album\n"
        "  --album-of-args gain: every file given forms one album\n"
        "  --fast          gain: estimate from windows of each song; never tags\n"
        "  --tag           gain: write ReplayGain tags (without it nothing is written)\n"
        "  --dry-run       gain: show the tags --tag would write, and write nothing\n"
        "  --preserve-mtime gain: a tagged song keeps its modification time\n"
        "  --verbose       show the library's log on stderr (silenced otherwise)\n"
        "  --help          show this text\n"
        "  --              every word after it is a file, even one that looks like an option\n");
}

// Compares the whole name, case included, so an abbreviation is not a command. Null means the word
// is no command, which main takes as a file for the default command.
const amplora_cli::Command *find_command(const char *name) {
    for (const amplora_cli::Command &command : amplora_cli::commands()) {
        if (std::strcmp(command.name, name) == 0) return &command;
    }
    return nullptr;
}

// True when the word equals either spelling in full. The second spelling is optional, for options
// that have only one.
bool is(const char *word, const char *a, const char *b = nullptr) {
    return std::strcmp(word, a) == 0 || (b != nullptr && std::strcmp(word, b) == 0);
}

// Reads the options into `options` and the other words into `words`; -1 when all is well,
// otherwise the exit status.
int parse_options(int argc, char **argv, amplora_cli::Options &options,
                  std::vector<char *> &words) {
    using amplora_cli::usage_error;
    // Once set, each later word is an operand, a second "--" included.
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const char *word = argv[i];
        // The word after this one, looked up in advance for options that take a value; null at the
        // end of the line. A branch that uses it must also advance i, or the value would be read
        // again as a word of its own.
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (options_done) {
            words.push_back(argv[i]);
            continue;
        }
        if (is(word, "--")) {
            options_done = true;
            // Remembers how many words came before "--", which is the index of the first word
            // after it. For "gain a -- -b" the words are gain, a, -b and this is 2.
            options.first_operand = words.size();
        } else if (is(word, "--json")) {
            options.json = true;
            options.report = amplora_cli::ReportFormat::json;
        } else if (is(word, "--jsonl")) {
            options.report = amplora_cli::ReportFormat::jsonl;
        } else if (is(word, "--csv")) {
            options.report = amplora_cli::ReportFormat::csv;
        } else if (is(word, "--verbose")) {
            options.verbose = true;
        } else if (is(word, "--quiet", "-q")) {
            options.quiet = true;
        } else if (is(word, "--help", "-h")) {
            // Help ends the parsing with status 0, so words after it are not looked at, while a
            // bad option before it has already returned its usage error.
            print_help();
            return 0;
        } else if (is(word, "-j", "--jobs") ||
                   (std::strncmp(word, "-j", 2) == 0 && word[2] != '\0')) {
            // The number may be joined to the option or follow it: "-j4" reads "4" from the same
            // word, while "-j 4" and "--jobs 4" read the next word. Only the second form skips a
            // word, which the pointer comparison below detects.
            const char *number = word[1] == 'j' && word[2] != '\0' ? word + 2 : value;
            if (number == value) ++i;
            // Refusing numbers below 1 keeps 0 free to mean that no number was given, which main
            // replaces by the CPU count.
            if (!amplora_cli::parse_int(number, &options.jobs) || options.jobs < 1) {
                return usage_error("-j takes a whole number of workers, 1 or more");
            }
        } else if (is(word, "--timeout")) {
            ++i;
            if (!amplora_cli::parse_seconds(value, &options.timeout_s)) {
                return usage_error("--timeout takes a number of seconds above 0");
            }
        } else if (is(word, "--album", "-a")) {
            options.album = true;
        } else if (is(word, "--album-of-args")) {
            options.album_of_args = true;
        } else if (is(word, "--fast")) {
            options.fast = true;
        } else if (is(word, "--tag")) {
            options.tag = true;
        } else if (is(word, "--dry-run")) {
            options.dry_run = true;
        } else if (is(word, "--preserve-mtime")) {
            options.preserve_mtime = true;
        } else if (is(word, "--target")) {
            ++i;
            if (!amplora_cli::parse_lufs(value, &options.target_lufs)) {
                return usage_error("--target takes a loudness in LUFS, from -70 to 0");
            }
        } else if (is(word, "--cache", "-o")) {
            ++i;
            // The next word is taken as the file name even if it starts with a dash; only a
            // missing or empty one is refused.
            if (value == nullptr || *value == '\0')
                return usage_error(std::string(word) + " takes a file");
            (is(word, "-o") ? options.output_path : options.cache_path) = value;
        } else {
            // An option not known here, such as --interval, is kept among the words in its place,
            // so the command that is run receives it with its arguments.
            words.push_back(argv[i]);
        }
    }
    // Without "--" the index lies past the last word, so no word counts as protected and the first
    // may name a command.
    if (!options_done) options.first_operand = words.size();
    return -1;
}

}  // namespace

int main(int argc, char **argv) {
    amplora_cli::Options options;
    std::vector<char *> words;
    // Any status of 0 or more ends the program here, help included; -1 lets it go on.
    if (const int status = parse_options(argc, argv, options, words); status >= 0) return status;
    if (words.empty()) {
        print_help();
        return 2;
    }
    // Done before the command runs, so that its first library call is already silenced.
    if (!options.verbose) __android_log_set_minimum_priority(ANDROID_LOG_SILENT);
    // sysconf gives -1 when it cannot tell the count; the maximum turns that into one worker.
    if (options.jobs == 0)
        options.jobs = static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));

    // After "--" every word is a file, even one named like a command.
    const amplora_cli::Command *command =
        options.first_operand == 0 ? nullptr : find_command(words[0]);
    // The span refers to the storage of words, which must not grow from here on.
    std::span<char *> args(words);
    if (command != nullptr) {
        args = args.subspan(1);
        // Dropping the command's name moves each operand down by one, so the index follows: in
        // "gain a -- -b" it goes from 2 to 1. It cannot pass below 0, since a command is looked up
        // only when the index is not 0.
        --options.first_operand;
    } else {
        command = find_command("loudness");
    }
    return command->run(options, args);
}
