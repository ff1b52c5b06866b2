"""Runs a plan's pending chunks on a Dask cluster, one task a chunk, and keeps each result as
it arrives: a driver stopped at any point and started again runs only what is left.

Workers should be single-threaded (`dask-worker --nthreads 1`): each chunk runs the tool with
one worker process of its own. A worker that cannot see the library (its sentinels) is retired
before it takes a chunk, or, when it joins later, as soon as it refuses one; the chunk runs
elsewhere. A chunk whose worker died runs again, up to `retries` times."""
import distributed

from . import chunk_runner
from .atomic_file import write_atomic
from .merge import merge
from .tool_command import ToolArguments


def _ship_with_tasks():
    """The workers need the tool and the library, not this package: its code travels with the
    tasks. Dask sends a function by value only when its own module is registered, so each one
    is."""
    import sys

    import cloudpickle

    for name, module in list(sys.modules.items()):
        if name == __package__ or name.startswith(__package__ + "."):
            if name not in cloudpickle.list_registry_pickle_by_value():
                cloudpickle.register_pickle_by_value(module)


# Chunks sent to the cluster at a time, for each worker: enough that none waits for the driver.
_CHUNKS_PER_WORKER = 2

# Hosts that may refuse one chunk before the run stops: workers that come back as fast as they
# are retired would otherwise keep it going round.
_HOST_REFUSALS = 10


class RunStopped(Exception):
    pass


def run_task(job):
    """The task of one chunk, run on a worker; only plain data goes back to the driver."""
    arguments = ToolArguments(job["tool_words"])
    try:
        outcome = chunk_runner.run_chunk(job["tool"], arguments, job["songs"], job["cache"],
                                         job["sentinels"])
    except chunk_runner.ChunkFailed as error:
        outcome = {"kind": "failed", "reason": str(error),
                   "final": isinstance(error, chunk_runner.ToolRefused)}
    outcome["worker"] = distributed.get_worker().address
    return outcome


class _Driver:
    def __init__(self, client, plan, tool, retries, progress):
        self.client, self.plan, self.tool = client, plan, tool
        self.retries, self.progress = retries, progress
        self.attempts = {}
        self.host_faults = {}
        self.index_of = {}
        self.songs = {}
        self.retired = set()
        self.futures = distributed.as_completed()

    def retire(self, worker, reason):
        if worker in self.retired:
            return
        if not set(self.client.scheduler_info()["workers"]) - self.retired - {worker}:
            # Not one host sees it: the sentinel itself is more likely gone than every mount.
            # The cluster is left as it is.
            raise RunStopped(f"no worker can run a chunk; the last said: {reason}")
        self.retired.add(worker)
        self.progress.retired.append((worker, reason))
        self.progress.say(f"retiring {worker}: {reason}")
        try:
            self.client.retire_workers(workers=[worker], close_workers=True)
        except Exception as error:  # noqa: BLE001 - gone already; it takes no more chunks
            self.progress.say(f"{worker} could not be retired: {error}")

    def check_workers(self):
        found = self.client.run(chunk_runner.cannot_see, self.plan.sentinels, self.tool)
        refused = {worker: why for worker, why in found.items() if why}
        if refused and len(refused) == len(found):
            raise RunStopped(f"no worker can run a chunk; one said: {min(refused.values())}")
        for worker, why in sorted(refused.items()):
            self.retire(worker, why)
        self.require_workers()

    def require_workers(self):
        workers = set(self.client.scheduler_info()["workers"]) - self.retired
        if not workers:
            raise RunStopped("no worker is left that can see the library")

    def submit(self, index):
        attempt = self.attempts.setdefault(index, 0)
        job = {"tool": self.tool, "tool_words": self.plan.tool_words,
               "songs": self.songs[index], "sentinels": self.plan.sentinels,
               "cache": self.plan.cache_path(index)}
        key = f"amplora-chunk-{self.plan.description['id'][:16]}-{index:06d}-{attempt}"
        future = self.client.submit(run_task, job, key=key, retries=0)
        self.index_of[future.key] = index
        self.futures.add(future)

    def again(self, index, why):
        self.attempts[index] += 1
        if self.attempts[index] > self.retries:
            raise RunStopped(f"chunk {index} failed {self.attempts[index]} times; the last: {why}")
        self.progress.chunks_again += 1
        self.submit(index)

    def finished(self, future):
        index = self.index_of.pop(future.key)
        try:
            outcome = future.result()
        except Exception as error:  # noqa: BLE001 - the worker died, or Dask gave up on it
            self.again(index, f"{type(error).__name__}: {error}")
            return
        finally:
            future.release()
        if outcome["kind"] == "host":
            self.retire(outcome["worker"], outcome["reason"])
            self.host_faults[index] = self.host_faults.get(index, 0) + 1
            if self.host_faults[index] > _HOST_REFUSALS:
                raise RunStopped(f"chunk {index} was refused by {_HOST_REFUSALS} hosts; the "
                                 f"last: {outcome['reason']}")
            self.require_workers()
            self.progress.chunks_again += 1
            self.attempts[index] += 1
            self.submit(index)
        elif outcome["kind"] == "failed":
            if outcome["final"]:
                raise RunStopped(f"chunk {index}: {outcome['reason']}")
            self.again(index, outcome["reason"])
        else:
            write_atomic(self.plan.result_path(index), outcome["records"])
            self.progress.chunk_done(outcome, len(self.songs.pop(index)))

    def submit_more(self, waiting):
        # A few chunks a worker, not the whole catalogue: the scheduler holds every submitted
        # task's songs, and a chunk not yet sent costs nothing when the run is stopped.
        limit = _CHUNKS_PER_WORKER * max(1, len(self.client.nthreads()) - len(self.retired))
        while waiting and len(self.index_of) < limit:
            index = waiting.pop()
            self.songs[index] = self.plan.songs_of(index)
            self.submit(index)

    def run(self):
        waiting = self.plan.pending()[::-1]
        if not waiting:
            return
        if not self.client.nthreads():
            self.progress.say("waiting for a worker to join the cluster")
            self.client.wait_for_workers(1)
        self.check_workers()
        self.submit_more(waiting)
        for future in self.futures:
            self.finished(future)
            self.submit_more(waiting)


def run_plan(client, plan, tool, retries, progress, ship_code=True):
    """Runs `plan`'s pending chunks on `client`'s cluster with the amplora program at `tool` (a
    path valid on every worker), then merges every chunk's records."""
    if ship_code:
        _ship_with_tasks()
    _Driver(client, plan, tool, retries, progress).run()
    return merge(plan)
