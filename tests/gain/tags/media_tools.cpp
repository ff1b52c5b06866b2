/*
 * Runs external commands without a shell and turns their standard output into values a test can
 * compare. Captured commands go through run_all, which gives each child its own pipe and hands the
 * read end to finish to be drained and reaped. start uses no pipe and leaves the reaping to its
 * caller. Building a command is separate from interpreting its result, so callers can batch
 * probe_command lists through run_all and pass each result to tags_of_probe.
 */
#include "media_tools.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>

extern char **environ;

namespace amplora::gain::tags_test {
namespace {

// The pointers borrow the strings in `args`, so `args` must stay alive and unchanged while the
// result is used. The trailing null ends the list, as posix_spawnp requires.
std::vector<char *> argv_of(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// A negative `out_fd` discards standard output. Otherwise the child gets a duplicate of it, and
// the caller still owns and closes the original.
pid_t spawn(const std::vector<std::string> &args, int out_fd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (out_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    std::vector<char *> argv = argv_of(args);
    // posix_spawnp returns its error number instead of setting errno, hence the test on the return
    // value.
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + args.front());
    return pid;
}

std::vector<std::string> md5_command(const std::string &path,
                                     const std::vector<std::string> &codec_options) {
    // The codec options come after the input, so ffmpeg applies them to the output: none hashes
    // decoded samples, while "-c copy" hashes the packets undecoded.
    std::vector<std::string> args = {"ffmpeg", "-v", "error", "-i", path, "-map", "0:a"};
    args.insert(args.end(), codec_options.begin(), codec_options.end());
    args.insert(args.end(), {"-f", "md5", "-"});
    return args;
}

// A failure becomes a text naming the path, so a comparison with a real digest fails and shows
// which file was at fault.
std::string md5_of(const std::string &path, const CommandResult &result) {
    if (result.status != 0 || result.out.empty()) return "cannot decode " + path;
    return result.out;
}

// Reads to end of file before waiting: a child blocked on a full pipe would never exit if the wait
// came first.
CommandResult finish(pid_t pid, int out_fd) {
    CommandResult result;
    char buffer[4096];
    for (ssize_t got; (got = read(out_fd, buffer, sizeof buffer)) != 0;) {
        if (got < 0) {
            // A signal may interrupt the read without any data being lost, so it is retried. Other
            // errors keep what was read so far.
            if (errno == EINTR) continue;
            break;
        }
        result.out.append(buffer, static_cast<size_t>(got));
    }
    close(out_fd);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace

CommandResult run(const std::vector<std::string> &argv) { return run_all({argv}).front(); }

std::vector<CommandResult> run_all(const std::vector<std::vector<std::string>> &commands) {
    std::vector<std::pair<pid_t, int>> started;
    for (const auto &argv : commands) {
        int pipe_fds[2];
        // Close-on-exec leaves the child only the duplicate on its standard output, not the pipe's
        // original descriptors or the read ends held for earlier commands.
        if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        started.emplace_back(spawn(argv, pipe_fds[1]), pipe_fds[0]);
        // While the parent holds a write end, the read in finish can never see end of file.
        close(pipe_fds[1]);
    }
    std::vector<CommandResult> results;
    // Results follow the order of `commands`, whichever child ends first.
    for (const auto &[pid, out_fd] : started) results.push_back(finish(pid, out_fd));
    return results;
}

pid_t start(const std::vector<std::string> &argv) { return spawn(argv, -1); }

void make_song(const std::string &path, const std::vector<std::string> &output_options) {
    std::vector<std::string> args = {
        "ffmpeg", "-v",    "error", "-y",
        "-f",     "lavfi", "-i",    "sine=frequency=440:duration=3:sample_rate=44100",
        "-ac",    "2"};
    args.insert(args.end(), output_options.begin(), output_options.end());
    args.push_back(path);
    if (run(args).status != 0) throw std::runtime_error("ffmpeg could not make " + path);
}

std::vector<std::string> decoded_md5_command(const std::string &path) {
    return md5_command(path, {});
}
std::string decoded_md5(const std::string &path) {
    return md5_of(path, run(decoded_md5_command(path)));
}
std::string stream_md5(const std::string &path) {
    return md5_of(path, run(md5_command(path, {"-c", "copy"})));
}

std::vector<std::string> probe_command(const std::string &path) {
    return {"ffprobe", "-v",   "error", "-show_entries", "format_tags:stream_tags",
            "-of",     "json", path};
}

std::map<std::string, std::string> probed_tags(const std::string &path) {
    return tags_of_probe(run(probe_command(path)));
}

// A failed probe and a song without tags both give an empty map.
std::map<std::string, std::string> tags_of_probe(const CommandResult &result) {
    std::map<std::string, std::string> tags;
    if (result.status != 0) return tags;
    const auto json = nlohmann::json::parse(result.out);
    auto take = [&tags](const nlohmann::json &holder) {
        if (!holder.contains("tags")) return;
        // A later holder overwrites an earlier one: if the format and a stream both have "title",
        // the stream's value stays.
        for (const auto &[key, value] : holder["tags"].items()) tags[key] = value;
    };
    if (json.contains("format")) take(json["format"]);
    if (json.contains("streams"))
        for (const auto &stream : json["streams"]) take(stream);
    return tags;
}

std::string file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ScratchFolder::ScratchFolder() {
    std::string pattern = std::filesystem::temp_directory_path() / "amplora-gain-tags-XXXXXX";
    // mkdtemp replaces the X's in place, so `pattern` then holds the real folder name.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // The error_code overload reports failure without throwing, since an exception leaving a
    // destructor would end the process.
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchFolder::names() const {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(path_))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace amplora::gain::tags_test
