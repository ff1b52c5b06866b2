#!/usr/bin/env python3
"""Open and first lookup of a cache of many records, JSON lines beside SQLite, in one run.

Builds a cache of RECORDS records (default 1,000,000: half loudness records, half `gain --fast`
records with their detail, of songs under a catalogue's paths) as JSON lines, imports it into an
SQLite cache with `amplora cache import`, and then times `amplora -q --cache CACHE SONG`, whose
one song's record is in the cache (its last line): the tool opens the cache, looks the song up,
takes its record and prints it, without starting a worker. Each store's runs alternate; the
figures are the best and the median of RUNS runs, wall time and peak RSS (wait4) of the tool's
process. Both stores must give the same line, from the cache. Everything is made in a temporary
folder and removed.

Usage: cache_scaling.py AMPLORA [RECORDS] [RUNS]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def measured(argv):
    """Wall seconds, peak RSS (MiB), stdout, stderr, status of one run, reaped by wait4."""
    read_out, write_out = os.pipe()
    read_err, write_err = os.pipe()
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        os.dup2(write_out, 1)
        os.dup2(write_err, 2)
        os.execv(argv[0], argv)
    os.close(write_out)
    os.close(write_err)
    with os.fdopen(read_out, "rb") as out_file, os.fdopen(read_err, "rb") as err_file:
        out = out_file.read()
        err = err_file.read()
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    return wall, usage.ru_maxrss / 1024, out, err, os.waitstatus_to_exitcode(status)


def main():
    amplora = os.path.abspath(sys.argv[1])
    records = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    work = tempfile.mkdtemp(prefix="amplora_cache_scaling_")
    try:
        song = os.path.join(work, "song.flac")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i",
                        "sine=frequency=440:duration=20", "-ac", "2", song], check=True)
        # The song's own records, as the tool writes them, to build the others from.
        small = os.path.join(work, "small.jsonl")
        for command in ([], ["gain", "--fast"]):
            subprocess.run([amplora, *command, "-q", "--cache", small, song], check=True,
                           stdout=subprocess.DEVNULL)
        header, loudness, gain = open(small).read().splitlines()
        quoted = '"file":"%s"' % song
        assert quoted in loudness and quoted in gain
        big = os.path.join(work, "big.jsonl")
        started = time.perf_counter()
        with open(big, "w") as out:
            out.write(header + "\n")
            for n in range(records - 2):
                line = gain if n % 2 else loudness
                path = '"file":"/srv/catalogue/artist %05d/album %03d/%02d song %d.flac"' % (
                    n // 2000, n // 20 % 100, n % 20, n)
                out.write(line.replace(quoted, path) + "\n")
            out.write(gain + "\n" + loudness + "\n")
        print("made %d records as JSON lines in %.1f s" % (records, time.perf_counter() - started))
        db = os.path.join(work, "big.db")
        wall, rss, _, err, status = measured([amplora, "cache", "import", big, db])
        assert status == 0, err.decode()
        print("amplora cache import: %.1f s, peak RSS %.0f MiB (%s)" % (
            wall, rss, err.decode().strip()))
        stores = {"JSON lines": big, "SQLite": db}
        samples = {name: [] for name in stores}
        lines = {}
        for _ in range(runs):
            for name, cache in stores.items():
                wall, rss, out, err, status = measured([amplora, "-q", "--cache", cache, song])
                assert status == 0, err.decode()
                lines.setdefault(name, out)
                assert out == lines[name], name
                samples[name].append((wall, rss))
        # The same report from both, and from the cache (a new measurement would take the
        # decoder's time and give it too, so ask the summary).
        assert lines["JSON lines"] == lines["SQLite"], lines
        _, _, _, err, _ = measured([amplora, "--cache", db, song])
        assert b"1 from the cache" in err, err.decode()
        print("\nopen + first lookup of %d records, `amplora -q --cache CACHE SONG`, %d runs each"
              % (records, runs))
        print("%-11s %10s %10s %12s %12s %10s" % ("store", "best s", "median s", "best MiB",
                                                   "median MiB", "file MiB"))
        for name, cache in stores.items():
            walls = [w for w, _ in samples[name]]
            rsss = [r for _, r in samples[name]]
            size = os.path.getsize(cache) / (1 << 20)
            print("%-11s %10.3f %10.3f %12.1f %12.1f %10.0f" % (
                name, min(walls), statistics.median(walls), min(rsss), statistics.median(rsss),
                size))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
