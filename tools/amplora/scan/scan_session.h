// A scan of files and folders: the walk's files analysed by worker processes, task by task, and
// reported in the order of the walk, each record as soon as it and every one before it are done.
// What the files are, how they make tasks, what a worker does with a task and how a record is
// written belong to the command (the loudness figure, the gain).
#ifndef AMPLORA_TOOLS_SCAN_SESSION_H
#define AMPLORA_TOOLS_SCAN_SESSION_H

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "cli.h"
#include "library_walk.h"
#include "scan_cache.h"
#include "scan_result.h"
#include "worker_protocol.h"

namespace amplora::cli {

// Where a scan's records go, in the order of the walk.
class RecordSink {
public:
    virtual ~RecordSink() = default;
    virtual void begin() = 0;
    // Written and flushed at once, so that a run that is killed keeps every record it wrote.
    virtual void record(const ScanItem &item, const ScanResult &result) = 0;
    virtual void end() = 0;
};

// What a command's workers need started before they are forked (so that it is paid once),
// held for the life of the pool.
class WorkerLibraries {
public:
    virtual ~WorkerLibraries() = default;
};

class ScanKind {
public:
    virtual ~ScanKind() = default;
    // The tasks of the files left to analyse (`pending`: indices into the walk, in its order).
    // Each task lists its files in the order its worker answers them. One file each by default.
    virtual std::vector<std::vector<size_t>> group(const LibraryWalk &walk,
                                                   const std::vector<size_t> &pending) const;
    // What a worker is sent for a task: by default the path of its one file.
    virtual std::string task_text(const LibraryWalk &walk, const std::vector<size_t> &files) const;
    // What the workers do with a task's text; run in the worker processes.
    virtual WorkerAnalysis analysis() const = 0;
    // Which records of the cache answer for this command (the loudness figure by default).
    virtual CacheKind cache_kind() const { return {}; }
    // Whether a result the cache holds still goes to a worker with its file (a run that tags
    // looks at the song's tags; an album is served whole or measured whole); by default it is
    // reported as it is.
    virtual bool works_on_cached() const { return false; }
    // group() and task_text() of such a kind: `cached` holds, by the walk's index, what the
    // cache holds for each pending file (null for none).
    using CachedResults = std::vector<const ScanResult *>;
    virtual std::vector<std::vector<size_t>> group_cached(const LibraryWalk &walk,
                                                          const std::vector<size_t> &pending,
                                                          const CachedResults &) const {
        return group(walk, pending);
    }
    virtual std::string task_text_cached(const LibraryWalk &walk, const std::vector<size_t> &files,
                                         const CachedResults &) const {
        return task_text(walk, files);
    }
    // Started once, before the first worker; nothing by default.
    virtual std::unique_ptr<WorkerLibraries> start_libraries() const { return nullptr; }
};

struct ScanSetup {
    const Options &options;
    const ScanKind &kind;
    RecordSink &sink;
    ScanCache *cache = nullptr;  // consulted and appended to when not null
    // When the command began, so that the wall time in the summary counts the walk too.
    std::chrono::steady_clock::time_point start;
};

// The order in which a scan hands out `tasks` (each a list of indices into `walk`) to `workers`
// processes: with more than one, the tasks of the most bytes first, so that a long song late in
// the walk does not keep one worker busy while the others have nothing left; ties, and a scan of
// one worker (whose records then come as early as they can), keep the walk's order. The report
// is the same either way: records are written in the walk's order.
std::vector<size_t> hand_out_order(const LibraryWalk &walk,
                                   const std::vector<std::vector<size_t>> &tasks, int workers);

// The exit status of a scan in which every file failed because it cannot be opened for reading
// (missing files, folders without permission, storage that is not mounted): apart from 1, so
// that an engine can tell a host that cannot see the songs from songs without a figure.
constexpr int kExitNothingRead = 3;

// Runs the scan of `walk`; the exit status: 0 when every file gave a result, kExitNothingRead
// when no file could be read, else 1 when any gave none or failed.
int run_scan(const ScanSetup &setup, LibraryWalk walk);

}  // namespace amplora::cli

#endif
