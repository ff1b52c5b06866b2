// One measurement of start-up for bench/startup.sh, taken without a shell's own cost:
//
//   startup_probe run COMMAND [ARG...]   runs the command once (its output to /dev/null) and
//                                        prints its wall time in ms and the peak resident set
//                                        of it and its children in KiB
//   startup_probe dlopen LIBRARY         opens the library once in a fresh process, as the codec
//                                        loader does (RTLD_NOW | RTLD_LOCAL), and prints the ms
//
// Each call is one sample; the script alternates the builds it compares and takes medians.
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

extern char **environ;

namespace {

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

int run(char **argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "startup_probe: cannot run %s: %s\n", argv[0], std::strerror(spawned));
        return 1;
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return 1;
    const double wall_ms = ms_since(start);
    std::printf("%.3f %ld\n", wall_ms, usage.ru_maxrss);
    return 0;
}

int open_library(const char *path) {
    const auto start = std::chrono::steady_clock::now();
    void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    const double open_ms = ms_since(start);
    if (handle == nullptr) {
        std::fprintf(stderr, "startup_probe: %s\n", dlerror());
        return 1;
    }
    std::printf("%.3f\n", open_ms);
    dlclose(handle);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 3 && std::strcmp(argv[1], "run") == 0) return run(argv + 2);
    if (argc == 3 && std::strcmp(argv[1], "dlopen") == 0) return open_library(argv[2]);
    std::fprintf(stderr, "usage: startup_probe run COMMAND [ARG...] | dlopen LIBRARY\n");
    return 2;
}
