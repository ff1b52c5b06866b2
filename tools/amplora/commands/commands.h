// The commands of the tool, one file each.
#ifndef AMPLORA_TOOLS_COMMANDS_H
#define AMPLORA_TOOLS_COMMANDS_H

#include <span>

#include "cli.h"

namespace amplora::cli {
// Declares the commands' entry points, which share one signature so that a single function pointer
// type can hold each of them.
int run_loudness(const Options &options, std::span<char *> files);
int run_sections(const Options &options, std::span<char *> args);
int run_waveform(const Options &options, std::span<char *> args);
int run_info(const Options &options, std::span<char *> args);
int run_region(const Options &options, std::span<char *> args);
int run_picture(const Options &options, std::span<char *> args);
// Works on a copy of the options, where `library` also turns on album, tag and skip_tagged;
// returns 2 when the cache or gain library cannot be opened.
int run_gain(const Options &options, std::span<char *> files);
int run_cache(const Options &options, std::span<char *> words);
}  // namespace amplora::cli

#endif
