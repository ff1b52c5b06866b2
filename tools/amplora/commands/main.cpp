// amplora: loudness figures and MP3 header analyses of songs, from the command line.
#include <string>
#include <vector>

#include "command_line.h"
#include "library_log.h"

namespace {

// The commands take their operands as the words of a process are given.
std::vector<char *> as_words(std::vector<std::string> &operands) {
    std::vector<char *> words;
    words.reserve(operands.size());
    for (std::string &operand : operands) words.push_back(operand.data());
    return words;
}

}  // namespace

int main(int argc, char **argv) {
    amplora::cli::CommandLine line = amplora::cli::parse_command_line(argc, argv);
    if (line.run == nullptr) return line.status;
    amplora::cli::show_library_log(line.options.verbose);
    std::vector<char *> operands = as_words(line.operands);
    return line.run(line.options, operands);
}
