// Releases framed by their three trace lines, and an owner that guarantees a release on every
// exit while letting each exit choose the order of its releases.
#ifndef AMPLORA_TRACED_RELEASE_H
#define AMPLORA_TRACED_RELEASE_H

#include <cassert>

#include "amplora_log.h"

namespace amplora {

// Logs "before <verb> <name>", runs the release, then "complete to <done_verb> <name>" and
// "complete to <name> = 0". done_verb differs from verb only where the log says so (a stream
// handle is "deleted" before and "closed" after).
template <typename Release>
void traced_release(const char *verb, const char *name, Release &&release,
                    const char *done_verb = nullptr) {
    AMPLORA_LOGI("before %s %s\n", verb, name);
    release();
    AMPLORA_LOGI("complete to %s %s\n", done_verb != nullptr ? done_verb : verb, name);
    AMPLORA_LOGI("complete to %s = 0\n", name);
}

// One resource with its trace names, owned as a std::unique_ptr owns its pointer: adopt() takes
// a handle into an empty owner, close_traced() frees it with the trace lines once (as reset()
// would, but logged), and the destructor does the same for whatever an exit left held, so
// nothing leaks even when an exit forgets a release (the explicit calls fix the logged order).
template <typename Handle> class TracedOwner {
public:
    using ReleaseFn = void (*)(Handle);

    TracedOwner(const char *verb, const char *name, ReleaseFn release_fn,
                const char *done_verb = nullptr)
        : verb_(verb), name_(name), done_verb_(done_verb), release_fn_(release_fn) {}
    TracedOwner(const TracedOwner &) = delete;
    TracedOwner &operator=(const TracedOwner &) = delete;
    ~TracedOwner() { close_traced(); }

    // Takes ownership of `handle` (null leaves the owner empty). The owner must be empty: a
    // held handle is never dropped unreleased.
    void adopt(Handle handle) {
        assert(handle_ == nullptr && "adopt() into an owner that holds a handle");
        handle_ = handle;
    }
    Handle get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

    void close_traced() {
        if (handle_ == nullptr) return;
        traced_release(
            verb_, name_, [this] { release_fn_(handle_); }, done_verb_);
        handle_ = nullptr;
    }

private:
    const char *verb_;
    const char *name_;
    const char *done_verb_;
    ReleaseFn release_fn_;
    Handle handle_ = nullptr;
};

}  // namespace amplora

#endif
