"""amplora-dist through the faults of a real cluster on this machine (a dask-scheduler and two
`dask-worker --nthreads 1` processes, on 127.0.0.1): none, a worker process SIGKILLed, a whole
worker (nanny and worker) SIGKILLed, the scheduler SIGKILLed (then the cluster and the driver
started again), the driver SIGKILLed (then started again). Each fault strikes once a few chunks
are done; each run must end with every song's record exactly once, the bytes of one
`amplora -j 2` run. It prints the wall time of each and what the fault cost.

Usage: dist_faults.py AMPLORA LIBRARY_DIR [TIMES]
  LIBRARY_DIR: bench/make_library_songs.sh's songs (made there when missing); the list is
  `gain --fast` of every song TIMES over (2: 400 songs), in chunks of 25.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DIST = os.path.join(HERE, "..", "dist")
sys.path.insert(0, DIST)

import distributed  # noqa: E402

from amplora_dist import song_list  # noqa: E402

PORT = 8797
ADDRESS = f"tcp://127.0.0.1:{PORT}"
WORDS = ["gain", "--fast"]
CHUNK_SONGS = 25
STRIKE_AFTER = 3  # chunks done


class Cluster:
    """A scheduler and workers, each in a process group of its own, all stopped at the end."""

    def __init__(self, scratch):
        self.scratch = scratch
        self.scheduler = None
        self.workers = []

    def start(self, workers=2):
        self.scheduler = self._spawn(["dask-scheduler", "--host", "127.0.0.1", "--port",
                                      str(PORT), "--no-dashboard"])
        self.workers = [self._spawn(["dask-worker", ADDRESS, "--nthreads", "1", "--no-dashboard",
                                     "--local-directory", self.scratch])
                        for _ in range(workers)]
        with distributed.Client(ADDRESS, timeout=30) as client:
            client.wait_for_workers(workers, timeout=60)

    def _spawn(self, command):
        return subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)

    def kill_worker_process(self):
        with distributed.Client(ADDRESS, timeout=30) as client:
            pid = sorted(client.run(os.getpid).values())[0]
        os.kill(pid, signal.SIGKILL)

    def kill_whole_worker(self):
        os.killpg(self.workers[0].pid, signal.SIGKILL)
        self.workers[0].wait()

    def kill_scheduler(self):
        os.killpg(self.scheduler.pid, signal.SIGKILL)
        self.scheduler.wait()

    def stop(self):
        for process in [self.scheduler, *self.workers]:
            if process is not None and process.poll() is None:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        self.scheduler, self.workers = None, []


def driver(amplora, listed, out):
    return subprocess.Popen([sys.executable, os.path.join(DIST, "amplora-dist"), "run",
                             "--scheduler", ADDRESS, "--chunk-songs", str(CHUNK_SONGS), "-0",
                             "--amplora", amplora, listed, out, "--", *WORDS],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def chunks_done(out):
    results = os.path.join(out, "results")
    if not os.path.isdir(results):
        return 0
    return sum(1 for name in os.listdir(results) if not name.startswith("."))


def strike_when_ready(process, out):
    while process.poll() is None and chunks_done(out) < STRIKE_AFTER:
        time.sleep(0.02)


def run_case(fault, amplora, listed, scratch):
    out = tempfile.mkdtemp(dir=scratch)
    cluster = Cluster(scratch)
    cluster.start()
    try:
        start = time.monotonic()
        first = driver(amplora, listed, out)
        if fault != "none":
            strike_when_ready(first, out)
        if fault == "worker process":
            cluster.kill_worker_process()
        elif fault == "whole worker":
            cluster.kill_whole_worker()
        elif fault == "scheduler":
            cluster.kill_scheduler()
            first.wait()  # it stops once Dask gives up reconnecting
            cluster.stop()
            cluster.start()
            first = driver(amplora, listed, out)
        elif fault == "driver":
            first.kill()
            first.wait()
            first = driver(amplora, listed, out)
        first.wait()
        elapsed = time.monotonic() - start
    finally:
        cluster.stop()
    with open(os.path.join(out, "records.jsonl"), "rb") as records:
        return elapsed, records.read()


def main():
    amplora, library = os.path.abspath(sys.argv[1]), sys.argv[2]
    times = int(sys.argv[3]) if len(sys.argv) > 3 else 2
    subprocess.run(["bash", os.path.join(HERE, "make_library_songs.sh"), library], check=True,
                   stdout=subprocess.DEVNULL)
    songs = song_list.expand([os.fsencode(os.path.abspath(library))], gain=True) * times
    scratch = tempfile.mkdtemp()
    try:
        listed = os.path.join(scratch, "list")
        with open(listed, "wb") as stream:
            stream.write(b"".join(song + b"\0" for song in songs))
        one_run = subprocess.run([amplora, *WORDS, "--jsonl", "-q", "-j", "2", "--files-from",
                                  listed, "-0"], stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, check=False).stdout
        print(f"gain --fast, {len(songs)} songs in chunks of {CHUNK_SONGS}, 2 workers; "
              f"the fault strikes after {STRIKE_AFTER} chunks")
        print(f"{'fault':<16} {'wall':>8} {'cost':>8}  records")
        baseline = None
        for fault in ("none", "worker process", "whole worker", "scheduler", "driver"):
            elapsed, records = run_case(fault, amplora, listed, scratch)
            baseline = elapsed if baseline is None else baseline
            same = "byte-identical" if records == one_run else "DIFFER"
            print(f"{fault:<16} {elapsed:>7.1f}s {elapsed - baseline:>+7.1f}s  {same}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
