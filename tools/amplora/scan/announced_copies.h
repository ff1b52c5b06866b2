// The temporary files a worker said it was about to create for its current task. A worker that
// dies or is killed before it answers cannot remove them itself; the scan does, so that no copy
// of a song outlives the run that made it.
#ifndef AMPLORA_TOOLS_ANNOUNCED_COPIES_H
#define AMPLORA_TOOLS_ANNOUNCED_COPIES_H

#include <cstddef>
#include <string>
#include <vector>

namespace amplora::cli {

class AnnouncedCopies {
public:
    // False, and nothing kept, for a path that does not name a temporary copy (its name lacks
    // the tag writer's marker, or it holds a NUL) or past the bound of one task: a worker that
    // sends one is confused, and nothing it names is removed.
    bool add(const std::string &path);

    // The task was answered: whatever it made is renamed or removed by the worker itself.
    void forget() {
        paths_.clear();
        bytes_ = 0;
    }

    // Takes the notices left unread in the socket of a worker that has ended, up to the first
    // message that is not one; results mean the task was answered after all. Never waits.
    void take_unread(int fd);

    // Removes each file announced and forgets them. One that is not there was renamed over its
    // song or never made.
    void remove_all();

    const std::vector<std::string> &paths() const { return paths_; }

private:
    std::vector<std::string> paths_;
    size_t bytes_ = 0;
};

}  // namespace amplora::cli

#endif
