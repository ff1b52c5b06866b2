#include "help_format.h"

#include <sstream>

namespace amplora::cli {
namespace {
// Two spaces, the longest option ("--preserve-mtime", "--files-from FILE") and a gap.
constexpr size_t kNameColumn = 22;
}  // namespace

HelpFormat::HelpFormat() { column_width(kNameColumn); }

std::string HelpFormat::make_help(const CLI::App *app, std::string, CLI::AppFormatMode mode) const {
    std::ostringstream out;
    const auto text = texts_.find(app);
    out << (text != texts_.end() ? text->second : app->get_description() + "\n");
    out << make_groups(app, mode);
    out << make_subcommands(app, mode);
    // CLI11's groups end in blank lines of their own; one blank line before the footer.
    std::string help = out.str();
    help.erase(help.find_last_not_of('\n') + 1);
    const std::string footer = app->get_footer();
    return help + (footer.empty() ? "\n" : "\n\n" + footer + "\n");
}

// "-j, --jobs" as GNU tools write it.
std::string HelpFormat::make_option_name(const CLI::Option *option, bool is_positional) const {
    std::string name = CLI::Formatter::make_option_name(option, is_positional);
    for (size_t comma = name.find(','); comma != std::string::npos;
         comma = name.find(',', comma + 2)) {
        name.insert(comma + 1, " ");
    }
    return name;
}

// Only the value's name ("N", "FILE"); each description says the default and what it excludes.
std::string HelpFormat::make_option_opts(const CLI::Option *option) const {
    if (option->get_type_size() == 0 || option->get_type_name().empty()) return {};
    return " " + option->get_type_name();
}

}  // namespace amplora::cli
