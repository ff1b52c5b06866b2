#include "command_line.h"

#include <sys/stat.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command_table.h"
#include "cpu_count.h"
#include "file_list.h"
#include "help_format.h"

#ifndef AMPLORA_VERSION
#error "the build defines AMPLORA_VERSION, the project's version"
#endif

namespace amplora::cli {
namespace {

constexpr const char *kToolText =
    "usage: amplora [COMMAND] [OPTIONS] ARGS...\n"
    "\n"
    "Loudness figures and MP3 header analyses of songs. With no command,\n"
    "`amplora FILE|FOLDER...` prints the loudness figure of each song, as\n"
    "`amplora loudness FILE|FOLDER...` does.\n";

constexpr const char *kToolFooter =
    "Each command has options of its own: amplora COMMAND --help.\n"
    "Exit status: 0 when all went well, 1 when a file failed or gave no figure,\n"
    "2 for a usage error, 3 when a scan could open not one of its files.";

// The edit distance of `a` and `b`, an exchange of two neighbours counting as one edit.
size_t edits_between(const std::string &a, const std::string &b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// A first word that reads as a command (no option, no '/' or '.', as a song's or a folder's
// path has) and names no file either is a mistyped command, not a file of `loudness`: the
// message for it, naming the command it is nearest to when one is near.
std::optional<std::string> unknown_command(const std::string &word) {
    struct stat st;
    if (word.empty() || word.front() == '-' || word.find_first_of("/.") != std::string::npos ||
        word.size() > 64 || lstat(word.c_str(), &st) == 0) {
        return std::nullopt;
    }
    const CommandEntry *nearest = nullptr;
    size_t fewest = word.size();
    std::string names;
    for (const CommandEntry &entry : command_table()) {
        const size_t edits = edits_between(word, entry.name);
        if (edits < fewest) {
            fewest = edits;
            nearest = &entry;
        }
        names += std::string(names.empty() ? "" : ", ") + entry.name;
    }
    if (nearest != nullptr && fewest <= 2 && 2 * fewest < std::string(nearest->name).size())
        return "unknown command '" + word + "'; did you mean '" + nearest->name + "'?";
    return "unknown command '" + word + "', and no such file or folder (the commands: " + names +
           ")";
}

// Each command is a subcommand, made when it is needed: every one for the tool's help, which
// lists them; otherwise the one whose words are parsed (a later command word is a file of it
// whether or not the other commands are there), and the others only when a word it did not
// take is looked for among their options. Most of the parser's start-up is in the commands,
// and a run needs one.
class Parser {
public:
    Parser() : format_(std::make_shared<HelpFormat>()) {
        app_.formatter(format_);
        format_->set_text(&app_, kToolText);
        app_.footer(kToolFooter);
        app_.set_help_flag("-h,--help", "show this help and exit");
        app_.set_version_flag("--version", std::string("amplora ") + AMPLORA_VERSION,
                              "show the version and exit");
        // A command word further on is a file of the command before it.
        app_.require_subcommand(0, 1);
    }
    Parser(const Parser &) = delete;
    Parser &operator=(const Parser &) = delete;

    CommandLine parse(std::vector<std::string> words);
    std::string tool_help() {
        add_every_command();
        return app_.help();
    }

private:
    // Prints "amplora: <message> (see amplora NAME --help)" and returns a usage error.
    static CommandLine usage(const CommandEntry *entry, const std::string &message) {
        const std::string help =
            entry == nullptr ? "amplora --help" : std::string("amplora ") + entry->name + " --help";
        std::fprintf(stderr, "amplora: %s (see %s)\n", message.c_str(), help.c_str());
        return CommandLine{nullptr, 2, {}, {}};
    }
    // The command's subcommand, made first if it is not yet; built(): with its options.
    CLI::App &subcommand(const CommandEntry &entry);
    CLI::App &built(const CommandEntry &entry);
    // Every command's subcommand, in the table's order.
    void add_every_command() {
        for (const CommandEntry &entry : command_table()) subcommand(entry);
    }
    CommandLine unknown_option(const CommandEntry &entry, const std::string &word);
    CommandLine operands(const CommandEntry &entry, bool implicit,
                         std::vector<std::string> after_marker);

    CLI::App app_{"", "amplora"};
    std::shared_ptr<HelpFormat> format_;
    ParseState state_;
    std::vector<CLI::App *> subcommands_ = std::vector<CLI::App *>(command_table().size());
    std::vector<bool> built_ = std::vector<bool>(command_table().size());
};

CLI::App &Parser::subcommand(const CommandEntry &entry) {
    CLI::App *&command = subcommands_[static_cast<size_t>(&entry - command_table().data())];
    if (command == nullptr) {
        command = app_.add_subcommand(entry.name, entry.summary);
        command->group("Commands");
    }
    return *command;
}

CLI::App &Parser::built(const CommandEntry &entry) {
    CLI::App &command = subcommand(entry);
    const auto index = static_cast<size_t>(&entry - command_table().data());
    if (built_[index]) return command;
    built_[index] = true;
    command.set_help_flag("-h,--help", "show this help and exit");
    command.footer(entry.footer);
    // Unknown options are reported by the parser's own words, below.
    command.allow_extras();
    command.add_option("operands", state_.operands)->group("");
    // A flag takes no value: --quiet=no is refused, not read as "not quiet".
    command.option_defaults()->disable_flag_override();
    entry.add_options(command, state_);
    format_->set_text(&command, entry.text);
    return command;
}

CommandLine Parser::parse(std::vector<std::string> words) {
    // The command word comes first; any other first word starts the words of `loudness`.
    const CommandEntry *entry = words.empty() ? nullptr : find_command(words.front());
    const bool tool_option =
        !words.empty() &&
        (words.front() == "-h" || words.front() == "--help" || words.front() == "--version");
    const bool implicit = entry == nullptr && !tool_option;
    if (implicit) {
        if (const std::optional<std::string> message = unknown_command(words.front()))
            return usage(nullptr, *message);
        entry = find_command("loudness");
        words.insert(words.begin(), entry->name);
    }
    // Every word after "--" is an operand; CLI11 sees only those before it.
    const auto marker = std::find(words.begin(), words.end(), "--");
    std::vector<std::string> after_marker(marker == words.end() ? marker : marker + 1, words.end());
    words.erase(marker, words.end());

    if (entry != nullptr) {
        built(*entry);
    } else {
        // The tool's own option: its help lists every command, and with a command word
        // further on (`amplora --help info`) shows that command's help.
        for (const CommandEntry &command : command_table()) built(command);
    }

    std::vector<const char *> argv{"amplora"};
    for (const std::string &word : words) argv.push_back(word.c_str());
    try {
        app_.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::CallForHelp &) {
        std::fputs(app_.help().c_str(), stdout);
        return CommandLine{nullptr, 0, {}, {}};
    } catch (const CLI::CallForVersion &) {
        std::printf("amplora %s\n", AMPLORA_VERSION);
        return CommandLine{nullptr, 0, {}, {}};
    } catch (const CLI::ArgumentMismatch &error) {
        // CLI11 says "--jobs: 1 required N missing", or "--quiet was given a disallowed flag
        // override" for --quiet=no.
        const std::string what = error.what();
        const size_t override_at = what.find(" was given a disallowed flag override");
        if (override_at != std::string::npos) {
            const std::string name = what.substr(0, override_at);
            return usage(entry, (name.size() == 1 ? "-" : "--") + name + " takes no value");
        }
        return usage(entry, what.substr(0, what.find(':')) + " takes a value");
    } catch (const CLI::ParseError &error) {
        return usage(entry, error.what());
    }
    if (entry == nullptr) return usage(nullptr, "no command given");
    if (const std::vector<std::string> unknown = subcommand(*entry).remaining(); !unknown.empty()) {
        return unknown_option(*entry, unknown.front());
    }
    return operands(*entry, implicit, std::move(after_marker));
}

// An option the command does not take, named with the command that takes it, if any.
CommandLine Parser::unknown_option(const CommandEntry &entry, const std::string &word) {
    std::string name = word.substr(0, word.find('='));
    if (name.size() > 2 && name[1] != '-') name.resize(2);  // -xVALUE or combined flags
    for (const CommandEntry &other : command_table()) {
        if (&other == &entry) continue;
        if (built(other).get_option_no_throw(name) != nullptr) {
            return usage(&entry, std::string(entry.name) + " does not take " + name +
                                     " (an option of " + other.name + ")");
        }
    }
    return usage(&entry, "unknown option " + name);
}

CommandLine Parser::operands(const CommandEntry &entry, bool implicit,
                             std::vector<std::string> after_marker) {
    std::vector<std::string> &operands = state_.operands;
    // `amplora --json sections FILE`: the options of a command go after its word.
    if (implicit && !operands.empty() && find_command(operands.front()) != nullptr) {
        return usage(&entry, "the command word comes first: amplora " + operands.front() +
                                 " [OPTIONS] ... (a file of that name: ./" + operands.front() +
                                 ")");
    }
    operands.insert(operands.end(), after_marker.begin(), after_marker.end());
    if (entry.operands == Operands::kWords)
        return CommandLine{entry.run, 0, state_.options, operands};
    if (entry.operands == Operands::kOneMp3) {
        if (operands.size() != 1)
            return usage(&entry, std::string(entry.name) + " takes one MP3 file");
    } else if (!state_.files_from.empty()) {
        if (!operands.empty()) {
            return usage(&entry, "files and folders are named either as arguments or in "
                                 "--files-from, not both");
        }
        std::string error;
        if (!read_file_list(state_.files_from, state_.null_separated ? '\0' : '\n', operands,
                            error)) {
            return usage(&entry, error);
        }
        if (operands.empty()) return usage(&entry, "the file list names no file or folder");
    } else if (operands.empty()) {
        return usage(&entry, "no file or folder given");
    }
    if (state_.options.jobs == 0) state_.options.jobs = usable_cpu_count();
    return CommandLine{entry.run, 0, state_.options, std::move(operands)};
}

}  // namespace

CommandLine parse_command_line(int argc, char **argv) {
    Parser parser;
    if (argc < 2) {
        // No words at all: the usage goes to stderr, as for any other usage error.
        std::fputs(parser.tool_help().c_str(), stderr);
        return CommandLine{nullptr, 2, {}, {}};
    }
    return parser.parse(std::vector<std::string>(argv + 1, argv + argc));
}

}  // namespace amplora::cli
