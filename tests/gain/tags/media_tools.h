// The ffmpeg and ffprobe command-line tools, as readers and makers of songs that no one here
// wrote, and a scratch folder for the songs of one test.
#ifndef AMPLORA_TESTS_GAIN_TAGS_MEDIA_TOOLS_H
#define AMPLORA_TESTS_GAIN_TAGS_MEDIA_TOOLS_H

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace amplora::gain::tags_test {

struct CommandResult {
    int status = -1;  // exit status; -1 when it did not exit normally
    std::string out;  // standard output
};

// Runs `argv` (no shell) with standard error discarded.
CommandResult run(const std::vector<std::string> &argv);
// Runs the commands at once and waits for them all; their output must each fit a pipe.
std::vector<CommandResult> run_all(const std::vector<std::vector<std::string>> &commands);
// Starts `argv` with its output discarded; the caller waits for it.
pid_t start(const std::vector<std::string> &argv);

// Encodes three seconds of a stereo 440 Hz tone into `path` with these output options.
void make_song(const std::string &path, const std::vector<std::string> &output_options);

// MD5 of the decoded audio, and of the audio stream's packets as the demuxer gives them.
std::string decoded_md5(const std::string &path);
std::string stream_md5(const std::string &path);
std::vector<std::string> decoded_md5_command(const std::string &path);

// The format's and the streams' tags as ffprobe reads them.
std::map<std::string, std::string> probed_tags(const std::string &path);
std::vector<std::string> probe_command(const std::string &path);
std::map<std::string, std::string> tags_of_probe(const CommandResult &probe);

std::string file_bytes(const std::string &path);

class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    // The names in the folder, sorted, dot files included.
    std::vector<std::string> names() const;

private:
    std::string path_;
};

}  // namespace amplora::gain::tags_test

#endif
