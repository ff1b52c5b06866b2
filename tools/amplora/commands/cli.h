// The command-line tool's shared pieces: the parsed options of a command and output helpers.
#ifndef AMPLORA_TOOLS_CLI_H
#define AMPLORA_TOOLS_CLI_H

#include <string>

namespace amplora::cli {

enum class ReportFormat { kLines, kJson, kJsonl, kCsv };

// What the command line asked for. Each command reads only the fields of its own options; the
// parser refuses the options a command does not take, so the others keep their defaults.
struct Options {
    bool json = false;  // --json: of the header commands, and of a scan (with `report`)
    bool verbose = false;
    ReportFormat report = ReportFormat::kLines;
    int jobs = 0;             // worker processes of a scan: from -j, or the CPUs it may run on
    double timeout_s = 60.0;  // a file that takes longer costs only itself
    bool quiet = false;       // no progress line and no summary
    std::string cache_path;   // empty: no cache
    std::string output_path;  // where `picture` writes; empty: standard output
    int interval = 100;       // `waveform`: frames per bar
    int quarter = 1;          // `region`: the quarter point it starts at, 0..4
    int frames = 100;         // `region`: how many frames it averages

    // `picture`: the bars' scale, or the loudness over time instead of the section map.
    bool full_scale = false;        // --full-scale: bars on the gain's 0..255, not in dB
    bool loudness_picture = false;  // --loudness: LUFS over time, of any format gain reads
    // `gain`: ReplayGain 2.0 measurement and tags.
    double target_lufs = -18.0;      // --target: the loudness the gains bring a song to
    bool album = false;              // -a, --album: the songs of each folder form an album
    bool album_of_args = false;      // --album-of-args: every file given forms one album
    bool fast = false;               // --fast: a sampled estimate; never writes tags
    double fast_error_lu = 0.2;      // --fast-error: the estimate's 95 % interval to reach
    double fast_budget = 0.25;       // --fast-budget: the share of a song --fast may read
    bool tag = false;                // --tag: write the tags (nothing is written without it)
    bool dry_run = false;            // --dry-run: show the tags --tag would write
    bool preserve_mtime = false;     // --preserve-mtime: a tagged song keeps its times
    bool remove = false;             // --remove: remove every gain tag instead of measuring
    bool skip_tagged = false;        // -S, --skip-tagged: a song already tagged is not measured
    bool library = false;            // --library: -a --tag -S, a folder of one song a single
    std::string opus_gain = "tags";  // --opus-gain: tags, header or both
    double max_peak_dbtp = -1.0;     // --max-peak: the true peak a gain may lift a song to
    bool clip_protect = false;       // -k, --clip-protect: lower a gain that would pass it
    bool lowercase_names = false;    // -L, --lowercase: REPLAYGAIN_* names written in lower case
    int id3v2_version = 0;           // -I, --id3v2-version: 3 or 4; 0 keeps the song's
    std::string html_path;           // --html: the scan's report as one web page; empty: none
};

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

}  // namespace amplora::cli

#endif
