// The layout of every command's --help: the text the command wrote (its usage line first), then
// its options and commands in two columns, in 80 columns. CLI11's own layout appends defaults
// and the options each one excludes to the name column, which runs past 80. A command's
// description is its one line in the list of commands.
#ifndef AMPLORA_TOOLS_HELP_FORMAT_H
#define AMPLORA_TOOLS_HELP_FORMAT_H

#include <CLI/CLI.hpp>

#include <map>
#include <string>
#include <utility>

namespace amplora::cli {

class HelpFormat final : public CLI::Formatter {
public:
    HelpFormat();
    // The text at the top of `app`'s help: its usage line and what it does.
    void set_text(const CLI::App *app, std::string text) { texts_[app] = std::move(text); }
    std::string make_help(const CLI::App *app, std::string name,
                          CLI::AppFormatMode mode) const override;
    std::string make_option_name(const CLI::Option *option, bool is_positional) const override;
    std::string make_option_opts(const CLI::Option *option) const override;

private:
    std::map<const CLI::App *, std::string> texts_;
};

}  // namespace amplora::cli

#endif
