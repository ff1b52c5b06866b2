// The names of a file list (--files-from): a scan takes them as if they were its arguments.
#ifndef AMPLORA_TOOLS_FILE_LIST_H
#define AMPLORA_TOOLS_FILE_LIST_H

#include <string>
#include <vector>

namespace amplora::cli {

// Reads the list at `source` ("-": standard input), each name ended by `end` ('\n', or '\0'
// for names that may hold a line feed); the last name may lack its end. False, with `error`
// saying why, when the list cannot be read or holds an empty name.
bool read_file_list(const std::string &source, char end, std::vector<std::string> &names,
                    std::string &error);

}  // namespace amplora::cli

#endif
