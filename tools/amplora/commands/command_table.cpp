/*
 * Holds the static table that drives the parser: each row joins a command's name and help texts to
 * its operand rule, the function that runs it and the function that adds its options. The parser
 * calls that last function with the command's CLI11 subcommand and its own ParseState, to whose
 * fields the options are bound. While parsing, CLI11 runs an option's check on the text before
 * storing the value, and the filled Options then go to the row's run function. Within an adder,
 * order matters: an option must exist before another can exclude or need it.
 */
#include "command_table.h"

#include <cstdlib>

#include "commands.h"

namespace amplora::cli {
namespace {

// ---- Values of options -----------------------------------------------------------------------

CLI::Validator takes(const char *what, bool (*valid)(const std::string &)) {
    // CLI11 reads an empty result as valid and anything else as the error text, before which it
    // puts the option's name. With `--jobs 0` the check fails and the text is "takes a whole
    // number of workers, 1 or more, not '0'". The lambda keeps the pointer `what` until the words
    // are parsed, so callers must pass a string that lives that long, as a literal does.
    return CLI::Validator(
        [what, valid](std::string &value) {
            return valid(value) ? std::string()
                                : std::string("takes ") + what + ", not '" + value + "'";
        },
        "");
}

// The checks from here on only judge the text: a number they parse is dropped, and CLI11 converts
// the text itself for the option's field.
bool count_of_one_or_more(const std::string &text) {
    int value = 0;
    return parse_int(text.c_str(), &value) && value >= 1;
}
bool quarter_point(const std::string &text) {
    int value = 0;
    return parse_int(text.c_str(), &value) && value >= 0 && value <= 4;
}
bool seconds_above_zero(const std::string &text) {
    double value = 0;
    return parse_seconds(text.c_str(), &value);
}
bool loudness_target(const std::string &text) {
    double value = 0;
    return parse_lufs(text.c_str(), &value);
}
// The test for empty text is needed here: strtod gives 0 for it and leaves `end` on the
// terminator, and 0 lies inside -20 to 3. No test for infinity or NaN is needed, as an infinity
// falls outside the range and a comparison with NaN is false.
bool peak_limit(const std::string &text) {
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && value >= -20.0 && value <= 3.0;
}
bool fast_error(const std::string &text) {
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && value >= 0.01 && value <= 10.0;
}
// The range is open at 0 and closed at 1: a budget of 0 is refused, while 1 lets the windows read
// the whole song.
bool fast_budget(const std::string &text) {
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && value > 0.0 && value <= 1.0;
}
// Compared as text, so "03" and "3.0" are refused. As 0 cannot be given either, a 0 in the field
// still means that the option was absent.
bool id3v2_version(const std::string &text) { return text == "3" || text == "4"; }
bool opus_gain_mode(const std::string &text) {
    return text == "tags" || text == "header" || text == "both";
}
// An empty path in Options means that the option was not given (no cache, standard output, no web
// page), so an empty name is refused here instead of silently switching the option off.
bool file_name(const std::string &text) { return !text.empty(); }

// ---- Options, by the commands that share them ------------------------------------------------

void add_verbose(CLI::App &command, Options &options) {
    command.add_flag("--verbose", options.verbose, "show the library's log on stderr");
}

// Shared by the commands that read one MP3's headers, except `picture`, which prints SVG and takes
// only --verbose of these. Here --json sets `json` alone; `report` keeps its default, unlike in a
// scan.
void add_header_options(CLI::App &command, ParseState &state) {
    command.add_flag("--json", state.options.json, "print the result as one JSON object");
    add_verbose(command, state.options);
}

void add_scan_options(CLI::App &command, ParseState &state) {
    Options &options = state.options;
    // A callback, because one flag sets two fields. It runs during the parse, after this function
    // has returned, so it must refer to the caller's Options, which lives in the parser's state,
    // and not to a local copy.
    CLI::Option *json = command.add_flag_callback(
        "--json",
        [&options] {
            options.json = true;
            options.report = ReportFormat::kJson;
        },
        "one JSON array of records");
    // Only `report` changes for --jsonl and --csv: `json` stays false, so code that tests `json`
    // sees the array form alone.
    CLI::Option *jsonl = command.add_flag_callback(
        "--jsonl", [&options] { options.report = ReportFormat::kJsonl; },
        "one JSON record per line, each written as soon as it and\n"
        "every one before it are done");
    CLI::Option *csv = command.add_flag_callback(
        "--csv", [&options] { options.report = ReportFormat::kCsv; },
        "a header line, then one line of quoted fields per file\n"
        "(one of --json, --jsonl and --csv)");
    // CLI11 makes an exclusion hold both ways, and `excludes` returns the option it was called on.
    // The first line therefore pairs --json with each of the others, and the second adds the one
    // pair left, --jsonl with --csv.
    json->excludes(jsonl)->excludes(csv);
    jsonl->excludes(csv);
    // The check keeps 0 out, which leaves it free to mean "not given": once the operands are read,
    // the parser replaces a 0 with the number of usable CPUs.
    command
        .add_option("-j,--jobs", options.jobs,
                    "N worker processes (default: one per CPU the scan may\n"
                    "run on); never more than there are files")
        ->type_name("N")
        ->check(takes("a whole number of workers, 1 or more", count_of_one_or_more));
    command
        .add_option("--timeout", options.timeout_s,
                    "a file that takes more than S seconds fails (default 60)")
        ->type_name("S")
        ->check(takes("a number of seconds above 0", seconds_above_zero));
    command
        .add_option("--cache", options.cache_path,
                    "keep results in FILE (JSON lines; an SQLite database\n"
                    "for a name ending in .sqlite or .db) and reuse those of\n"
                    "files whose size and modification time are unchanged")
        ->type_name("FILE")
        ->check(takes("a file name", file_name));
    command.add_flag("-q,--quiet", options.quiet, "no progress line and no summary");
    // The pointer is kept for --null below. Whether names in a list come together with operands is
    // not checked here but by the parser, once it has gathered the operands, including those after
    // "--".
    CLI::Option *files_from =
        command
            .add_option("--files-from", state.files_from,
                        "scan the files and folders named in FILE, one a line\n"
                        "(- for standard input), instead of arguments")
            ->type_name("FILE")
            ->check(takes("a file name", file_name));
    // It selects NUL instead of a newline as the separator when the list is read, so without
    // --files-from it would have no effect; `needs` makes that a usage error.
    command.add_flag("-0,--null", state.null_separated, "with --files-from: each name ends in NUL")
        ->needs(files_from);
    add_verbose(command, options);
}

void add_waveform_options(CLI::App &command, ParseState &state) {
    command.add_option("--interval", state.options.interval, "frames per bar (default 100)")
        ->type_name("N")
        ->check(takes("a whole number of frames, 1 or more", count_of_one_or_more));
    add_header_options(command, state);
}

// The quarter is checked as a whole number from 0 to 4, both ends included, so 5 is refused before
// the song is opened.
void add_region_options(CLI::App &command, ParseState &state) {
    command
        .add_option("--quarter", state.options.quarter,
                    "the quarter point it starts at: 0 the start, 2 the\n"
                    "middle, 4 the end (default 1)")
        ->type_name("Q")
        ->check(takes("0, 1, 2, 3 or 4", quarter_point));
    command.add_option("--frames", state.options.frames, "how many frames (default 100)")
        ->type_name("N")
        ->check(takes("a whole number of frames, 1 or more", count_of_one_or_more));
    add_header_options(command, state);
}

void add_picture_options(CLI::App &command, ParseState &state) {
    command
        .add_option("-o,--output", state.options.output_path,
                    "write the SVG to FILE (default: standard output)")
        ->type_name("FILE")
        ->check(takes("a file name", file_name));
    CLI::Option *full_scale =
        command.add_flag("--full-scale", state.options.full_scale,
                         "bars on the frame gain's 0 to 255, comparable across\n"
                         "songs (default: dB below the song's loudest bar)");
    // `excludes` returns the option it was called on, so `loudness` is the --loudness flag itself,
    // which --target needs below.
    CLI::Option *loudness =
        command
            .add_flag("--loudness", state.options.loudness_picture,
                      "draw the loudness in LUFS over time instead (any\nformat `gain` reads)")
            ->excludes(full_scale);
    // Bound to the same field as the --target of `gain`, so both commands share the default in
    // Options. Given without --loudness it is refused, as the section map has no target line to
    // move.
    command
        .add_option("--target", state.options.target_lufs,
                    "with --loudness: the target line, -70 to 0\n(default -18)")
        ->type_name("LUFS")
        ->check(takes("a loudness in LUFS, from -70 to 0", loudness_target))
        ->needs(loudness);
    add_verbose(command, state.options);
}

void add_gain_options(CLI::App &command, ParseState &state) {
    Options &options = state.options;
    command
        .add_option("--target", options.target_lufs,
                    "the loudness the gains bring songs to, -70 to 0\n(default -18)")
        ->type_name("LUFS")
        ->check(takes("a loudness in LUFS, from -70 to 0", loudness_target));
    // Kept in a variable because --album-of-args and --remove exclude it: the songs are grouped
    // either by folder or all together.
    CLI::Option *album = command.add_flag("-a,--album", options.album,
                                          "the songs of each folder also form an album");
    command.add_flag("--album-of-args", options.album_of_args, "every file given forms one album")
        ->excludes(album);
    CLI::Option *fast =
        command.add_flag("--fast", options.fast, "estimate from windows of each song; never tags");
    // `needs` works one way: --fast alone is fine and uses the default error and budget, but
    // either figure without --fast is refused instead of being ignored.
    command
        .add_option("--fast-error", options.fast_error_lu,
                    "with --fast, add windows until the loudness is known\n"
                    "within this, 95 % of the time (0.01 to 10, default 0.2)")
        ->type_name("LU")
        ->check(takes("an error in LU, from 0.01 to 10", fast_error))
        ->needs(fast);
    command
        .add_option("--fast-budget", options.fast_budget,
                    "with --fast, the largest share of a song its windows\n"
                    "may read before it is measured whole instead (above 0\n"
                    "to 1, default 0.25)")
        ->type_name("SHARE")
        ->check(takes("a share of the song, above 0 to 1", fast_budget))
        ->needs(fast);
    command.add_flag("--tag", options.tag, "write ReplayGain tags (nothing is written without it)")
        ->excludes(fast);
    // It excludes neither --tag nor --remove, so it can be put before or after either one to see
    // what a run would do. Only --library refuses it, below.
    command.add_flag("--dry-run", options.dry_run,
                     "show the tags --tag would write; write nothing");
    // --album-of-args and --tag are excluded by name, as no pointer to them was kept. CLI11 looks
    // a name up at once and throws when it is not there, so both must be added above this option.
    command
        .add_flag("--remove", options.remove,
                  "remove every gain tag (ours and other tools', as --tag\n"
                  "does) instead of measuring; with --dry-run, only say so")
        ->excludes(fast)
        ->excludes(album)
        ->excludes("--album-of-args")
        ->excludes("--tag");
    command
        .add_option("--max-peak", options.max_peak_dbtp,
                    "the true peak a gain may lift a song to, -20 to 3\n"
                    "(default -1.0); a song whose gain would pass it is\n"
                    "marked \"clips\" in every report")
        ->type_name("DBTP")
        ->check(takes("a true peak in dBTP, from -20 to 3", peak_limit));
    command.add_flag("-k,--clip-protect", options.clip_protect,
                     "lower each gain (an album's, by the album's peak)\n"
                     "that would lift the true peak above --max-peak");
    // This sets `library` and nothing else: `album`, `tag` and `skip_tagged` are still false after
    // the parse unless their own flags were given too. Those three flags are not excluded, so
    // repeating them is allowed.
    command
        .add_flag("--library", options.library,
                  "level a whole library: each folder an album (a folder\n"
                  "of one song a single), tags written, songs already\n"
                  "tagged skipped (-a --tag -S)")
        ->excludes(fast)
        ->excludes("--album-of-args")
        ->excludes("--remove")
        ->excludes("--dry-run");
    command
        .add_option("--opus-gain", options.opus_gain,
                    "where an Opus song's gain goes: R128 tags (tags, the\n"
                    "default), the header's output gain that every decoder\n"
                    "applies (header), or both, the tags then relative to it")
        ->type_name("MODE")
        ->check(takes("tags, header or both", opus_gain_mode));
    command.add_flag("-L,--lowercase", options.lowercase_names,
                     "write the REPLAYGAIN_* names in lower case");
    // The field starts at 0, which the check never lets through, so 0 reliably stands for keeping
    // the version of the song's own tag.
    command
        .add_option("-I,--id3v2-version", options.id3v2_version,
                    "write ID3v2 tags as 2.3 or 2.4 (default: keep the\n"
                    "song's, 2.4 for a new tag)")
        ->type_name("3|4")
        ->check(takes("3 or 4", id3v2_version));
    // Added after --remove, which it excludes by name. Skipping tagged songs would leave out the
    // very ones that have tags to remove.
    command
        .add_flag("-S,--skip-tagged", options.skip_tagged,
                  "a song that holds every gain tag of the mode, and\n"
                  "nothing stale, is not measured (with -a: an album\n"
                  "whose songs all do)")
        ->excludes("--remove");
    command.add_flag("--preserve-mtime", options.preserve_mtime,
                     "a tagged song keeps its modification time");
    command
        .add_option("--html", options.html_path,
                    "also write the scan's report as one web page to FILE")
        ->type_name("FILE")
        ->check(takes("a file name", file_name));
    // `gain` is a scan too and takes all the scan's options. CLI11 throws when a name is added
    // twice to one command, so no option above may use -j, -q, -0 or a long name from that
    // function.
    add_scan_options(command, state);
}

// The parser calls a row's adder without a test for null, so a command with no options of its own
// still needs a function.
void add_no_options(CLI::App &, ParseState &) {}

// ---- The commands ----------------------------------------------------------------------------

constexpr const char *kScanExit =
    "Exit status: 0 when every file gave a figure, 1 when any gave 0 or failed,\n"
    "2 for a usage error or a cache that cannot be opened, 3 when not one file\n"
    "could be opened (missing, unreadable, or on storage that is not mounted).";
// These statuses are the return values of the `cache` command, so the two must change together. An
// import that leaves out a damaged line still commits the others and returns 1.
constexpr const char *kCacheExit =
    "Exit status: 0 on success, 1 when a damaged record was left out or the\n"
    "records could not be read or written, 2 for a usage error or a cache that\n"
    "cannot be used.";
// The 2 comes from the parser, which refuses wrong words before the command is run.
constexpr const char *kHeaderExit =
    "Exit status: 0 on success, 1 when the file cannot be read or holds too\n"
    "little, 2 for a usage error.";

// The operand kind decides what the parser checks. kFiles needs at least one name, as an argument
// or from --files-from; kOneMp3 needs exactly one operand; kWords passes the words on uncounted,
// so the command must check them itself. A row named "loudness" must stay, because the parser
// looks it up for a line without a command word and uses the result without a test for null.
const CommandEntry kCommands[] = {
    {"loudness", "the loudness figure of each MP3, AAC, FLAC or WMA song",
     "usage: amplora [loudness] [OPTIONS] FILE|FOLDER...\n"
     "       amplora [loudness] [OPTIONS] --files-from LIST\n"
     "\n"
     "The loudness figure of each song, as the app gets it: one line per file, the\n"
     "figure, a tab and the path. `loudness` is the command when none is named. A\n"
     "folder is walked with every folder inside it, in sorted order, without\n"
     "following symbolic links; its MP3, AAC, FLAC and WMA files are analysed and\n"
     "other files skipped. Files are analysed by worker processes, and the report\n"
     "is the same for any number of them. A summary goes to stderr, and on a\n"
     "terminal a progress line too.\n",
     Operands::kFiles, run_loudness, add_scan_options, kScanExit},
    {"sections", "section map of an MP3: quiet parts, body, highlights",
     "usage: amplora sections [OPTIONS] FILE.mp3\n"
     "\n"
     "The section map of an MP3 song, from its frame headers alone: its quiet\n"
     "parts, its body and its highlights, with their times and frames.\n",
     Operands::kOneMp3, run_sections, add_header_options, kHeaderExit},
    {"waveform", "outline of an MP3, one bar per N frames",
     "usage: amplora waveform [OPTIONS] FILE.mp3\n"
     "\n"
     "A coarse outline of an MP3 song, from its frame headers alone: one bar per\n"
     "chunk of N frames, from 0 (the quietest chunk) to 100 (the loudest).\n",
     Operands::kOneMp3, run_waveform, add_waveform_options, kHeaderExit},
    {"info", "stream facts of an MP3 and its loudness from frame gains",
     "usage: amplora info [OPTIONS] FILE.mp3\n"
     "\n"
     "Stream facts of an MP3 song, without decoding: where its audio starts, its\n"
     "sample rate, the length of its first frame, its length, its loudness from\n"
     "the frame gains (0..255), and the byte offsets of its quarter points.\n",
     Operands::kOneMp3, run_info, add_header_options, kHeaderExit},
    {"region", "mean frame gain of N frames from a quarter point of an MP3",
     "usage: amplora region [OPTIONS] FILE.mp3\n"
     "\n"
     "The mean frame gain (0..255) of N frames of an MP3 song from one of its\n"
     "quarter points, from its frame headers alone.\n",
     Operands::kOneMp3, run_region, add_region_options, kHeaderExit},
    {"picture", "an SVG picture of an MP3: outline over section map",
     "usage: amplora picture [OPTIONS] FILE.mp3\n"
     "\n"
     "One SVG picture of an MP3 song: its waveform outline as bars over its\n"
     "section map, with the file name, the loudness figure and the length.\n"
     "With --loudness, of any song `gain` reads: its short-term and momentary\n"
     "loudness in LUFS over time, the integrated loudness, the target and the\n"
     "gain between them, the loudness range and where the true peak is high.\n",
     Operands::kOneMp3, run_picture, add_picture_options, kHeaderExit},
    {"gain", "ReplayGain 2.0: loudness, gains, peaks, range; tags",
     "usage: amplora gain [OPTIONS] FILE|FOLDER...\n"
     "       amplora gain [OPTIONS] --files-from LIST\n"
     "\n"
     "ReplayGain 2.0 of each song: its loudness (LUFS), its gain (dB) to the\n"
     "target, its peak and loudness range, and with an album option the album's.\n"
     "Nothing is written without --tag. --tag also removes RVA2 frames, APEv2\n"
     "ReplayGain items, reference loudness, Opus REPLAYGAIN_* comments and,\n"
     "without an album option, album gains.\n",
     Operands::kFiles, run_gain, add_gain_options, kScanExit},
    {"cache", "an SQLite cache as JSON lines, and back",
     "usage: amplora cache export CACHE > FILE.jsonl\n"
     "       amplora cache import FILE.jsonl CACHE\n"
     "\n"
     "A cache named in --cache with a name ending in .sqlite or .db is an SQLite\n"
     "database, which a scan opens at once however many records it holds.\n"
     "`export` writes its records to standard output as a JSON-lines cache, in\n"
     "the order they were kept; `import` keeps each record of a JSON-lines cache\n"
     "in CACHE (made when missing), in place of one of the same file and command:\n"
     "all of them, or none when the import fails.\n",
     Operands::kWords, run_cache, add_no_options, kCacheExit},
};

}  // namespace

// Row order shows in two places. The tool's help lists commands in this order, and an option given
// to the wrong command is credited to the first other row that takes it: `amplora loudness
// --target -16` names `picture`, which stands before `gain`.
std::span<const CommandEntry> command_table() { return kCommands; }

// The match is exact, and null for an unknown name is an ordinary answer: the parser then tries
// the words as those of `loudness`. The result must point into the table itself, not to a copy,
// since the parser finds its subcommand by subtracting the table's start from that address.
const CommandEntry *find_command(const std::string &name) {
    for (const CommandEntry &command : kCommands) {
        if (name == command.name) return &command;
    }
    return nullptr;
}

}  // namespace amplora::cli
