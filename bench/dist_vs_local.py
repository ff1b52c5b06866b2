"""amplora-dist on a local Dask cluster beside one `amplora -j N` run of the same list, on the
same cores: wall time of each (best of RUNS), their ratio, and whether every record is the
same; for the figure and for `gain --fast`. Beside it, what Dask's nanny's malloc trim
threshold would cost the tool, which amplora-dist's chunks run without.

For N workers on N cores only:
  taskset -c 0-3 python3 dist_vs_local.py AMPLORA LIBRARY_DIR 4
Usage: dist_vs_local.py AMPLORA LIBRARY_DIR [WORKERS] [TIMES] [RUNS]
  LIBRARY_DIR: bench/make_library_songs.sh's songs (made there when missing); the list is
  every song TIMES over (10: 2,000 songs), a tenth of that for gain --fast.
"""
import io
import logging
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dist"))

import distributed  # noqa: E402

from amplora_dist import dask_driver, planner, song_list  # noqa: E402
from amplora_dist.plan_store import write_plan  # noqa: E402
from amplora_dist.progress import Progress  # noqa: E402
from amplora_dist.tool_command import ToolArguments  # noqa: E402


def best_of(runs, work):
    best, result = None, None
    for _ in range(runs):
        start = time.monotonic()
        result = work()
        elapsed = time.monotonic() - start
        best = elapsed if best is None else min(best, elapsed)
    return best, result


def tool_run(amplora, words, songs, workers, environment=None):
    return subprocess.run([amplora, *words, "--jsonl", "-q", "-j", str(workers), "--files-from",
                           "-", "-0"], input=b"".join(s + b"\0" for s in songs),
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=environment,
                          check=False).stdout


def dist_run(client, amplora, words, songs, chunk_songs, scratch):
    out = tempfile.mkdtemp(dir=scratch)
    arguments = ToolArguments(words)
    chunks = planner.plan_chunks(songs, chunk_songs, arguments.albums)
    plan = write_plan(out, arguments.words(), songs[:1], songs, chunks)
    dask_driver.run_plan(client, plan, amplora, 3, Progress(plan, stream=io.StringIO()))
    with open(plan.records_path(), "rb") as records:
        return records.read()


def main():
    amplora, library = os.path.abspath(sys.argv[1]), sys.argv[2]
    workers = int(sys.argv[3]) if len(sys.argv) > 3 else len(os.sched_getaffinity(0))
    times = int(sys.argv[4]) if len(sys.argv) > 4 else 10
    runs = int(sys.argv[5]) if len(sys.argv) > 5 else 3
    here = os.path.dirname(os.path.abspath(__file__))
    subprocess.run(["bash", os.path.join(here, "make_library_songs.sh"), library], check=True,
                   stdout=subprocess.DEVNULL)
    songs = song_list.expand([os.fsencode(os.path.abspath(library))], gain=False)
    cases = [("figure", [], songs * times, 300), ("gain --fast", ["gain", "--fast"],
                                                  songs * max(1, times // 10), 50)]
    scratch = tempfile.mkdtemp()
    try:
        start = time.monotonic()
        with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                      host="127.0.0.1", dashboard_address=None,
                                      silence_logs=logging.CRITICAL) as cluster, \
                distributed.Client(cluster) as client:
            print(f"{workers} workers; the local cluster started in "
                  f"{time.monotonic() - start:.2f} s (not counted below)")
            print(f"{'command':<12} {'songs':>6} {'chunk':>6} {'amplora -j N':>13} "
                  f"{'amplora-dist':>13} {'ratio':>6}  records")
            for name, words, listed, chunk_songs in cases:
                local_s, local = best_of(runs, lambda: tool_run(amplora, words, listed, workers))
                dist_s, dist = best_of(runs, lambda: dist_run(client, amplora, words, listed,
                                                              chunk_songs, scratch))
                same = "byte-identical" if dist == local else "DIFFER"
                print(f"{name:<12} {len(listed):>6} {chunk_songs:>6} {local_s:>12.2f}s "
                      f"{dist_s:>12.2f}s {dist_s / local_s:>6.3f}  {same}")
        trimmed = dict(os.environ, MALLOC_TRIM_THRESHOLD_="65536")
        plain = dict(os.environ)
        plain.pop("MALLOC_TRIM_THRESHOLD_", None)
        for name, words, listed, _ in cases:
            without, _ = best_of(runs, lambda: tool_run(amplora, words, listed, 1, plain))
            under, _ = best_of(runs, lambda: tool_run(amplora, words, listed, 1, trimmed))
            print(f"{name}, -j 1: {without:.2f} s, with MALLOC_TRIM_THRESHOLD_=65536 "
                  f"{under:.2f} s ({under / without:.3f}x)")
    finally:
        shutil.rmtree(scratch)


if __name__ == "__main__":
    main()
