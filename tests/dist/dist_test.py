"""amplora-dist against the tool itself: chunks run on a real Dask cluster of single-thread
worker processes on this machine must give, joined, the very bytes of one `amplora -j N` run.

Usage: dist_test.py AMPLORA  (Debian's python3, with python3-distributed)
"""
import io
import json
import logging
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
DIST = os.path.join(HERE, "..", "..", "dist")
sys.path.insert(0, DIST)

import distributed  # noqa: E402

from amplora_dist import chunk_runner, dask_driver, planner, song_list  # noqa: E402
from amplora_dist.plan_store import PlanError, write_plan  # noqa: E402
from amplora_dist.progress import Progress  # noqa: E402
from amplora_dist.tool_command import ToolArguments  # noqa: E402

AMPLORA = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else ""
WORKERS = 2

# Albums of songs made from a few distinct signals: 20 s of stereo is the shortest that gives
# these formats a figure. Albums differ in their songs, so an album cut in two has other album gains.
MP3 = ["-c:a", "libmp3lame", "-b:a", "48k"]
SIGNALS = {
    "quiet.mp3": ("sine=frequency=300:duration=20,volume=0.1", MP3),
    "loud.mp3": ("sine=frequency=700:duration=20,volume=0.9", MP3),
    "mid.aac": ("sine=frequency=500:duration=20,volume=0.4", ["-c:a", "aac", "-b:a", "48k"]),
    "tone.flac": ("sine=frequency=900:duration=20,volume=0.6", []),
    "silent.mp3": ("anullsrc=duration=20", MP3),
}
ALBUMS = {
    "a": ["quiet.mp3", "loud.mp3", "mid.aac", "tone.flac", "loud.mp3"],
    "b": ["mid.aac", "quiet.mp3", "silent.mp3"],
    "b/disc 2": ["tone.flac", "loud.mp3", "quiet.mp3", "mid.aac"],
    "c": ["loud.mp3", "loud.mp3", "tone.flac", "quiet.mp3", "mid.aac", "quiet.mp3"],
    "d": ["tone.flac", "mid.aac"],
    "e\xff": ["quiet.mp3", "loud.mp3", "mid.aac", "tone.flac"],  # a name that is not UTF-8
}


def make_library(root):
    signals = os.path.join(root, "signals")
    os.makedirs(signals)
    for name, (source, codec) in SIGNALS.items():
        subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", source, "-ac", "2",
                        *codec, os.path.join(signals, name)], check=True)
    library = os.path.join(root, "library")
    for album, songs in ALBUMS.items():
        folder = os.fsencode(os.path.join(library, album)).replace(b"\xc3\xbf", b"\xff")
        os.makedirs(folder)
        for number, song in enumerate(songs):
            shutil.copy(os.path.join(signals, song), folder + f"/{number:02d} {song}".encode())
    return os.fsencode(library)


def run_tool(*arguments, stdin=None):
    return subprocess.run([AMPLORA, *arguments], input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, check=False).stdout


def plan_of(out, songs, tool_words=(), chunk_songs=4):
    arguments = ToolArguments(list(tool_words))
    chunks = planner.plan_chunks(songs, chunk_songs, arguments.albums)
    return write_plan(out, arguments.words(), songs[:1], songs, chunks)


def quiet_progress(plan):
    return Progress(plan, stream=io.StringIO())


def write_script(path, text):
    with open(path, "w") as script:
        script.write("#!/bin/sh\n" + text)
    os.chmod(path, 0o755)
    return path


class Library(unittest.TestCase):
    """One library and one cluster for every case below."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp()
        cls.library = make_library(cls.root)
        cls.songs = song_list.expand([cls.library], gain=False)
        cls.cluster = distributed.LocalCluster(n_workers=WORKERS, threads_per_worker=1,
                                               processes=True, host="127.0.0.1",
                                               dashboard_address=None,
                                               silence_logs=logging.CRITICAL)
        cls.client = distributed.Client(cls.cluster)

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.cluster.close()
        shutil.rmtree(cls.root)

    def out(self, name):
        return os.path.join(self.root, name)

    def run_plan(self, plan, tool=None):
        progress = quiet_progress(plan)
        dask_driver.run_plan(self.client, plan, tool or AMPLORA, 3, progress)
        with open(plan.records_path(), "rb") as records:
            return records.read(), progress


class ChunksEqualOneRun(Library):
    def test_uneven_chunks_of_a_list_are_one_run(self):
        # A list named relative to here, with a missing song: the missing song's record is
        # an error in both, and no worker is refused for it.
        listed = list(self.songs)
        listed.insert(5, self.library + b"/gone.mp3")
        root = os.fsencode(self.root) + b"/"
        with open(self.out("list"), "wb") as stream:
            stream.write(b"".join(p[len(root):] + b"\0" for p in listed))
        out = self.out("list-run")
        run = subprocess.run([sys.executable, os.path.join(DIST, "amplora-dist"), "run",
                              "--local", str(WORKERS), "--chunk-songs", "7", "-0",
                              "--amplora", AMPLORA, "list", out], cwd=self.root,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
        self.assertEqual(run.returncode, 1, run.stderr)  # the missing song and the silent one
        one_run = run_tool("--jsonl", "-j", str(WORKERS), "--files-from", "-", "-0",
                           stdin=b"".join(p + b"\0" for p in listed))
        with open(os.path.join(out, "records.jsonl"), "rb") as records:
            self.assertEqual(records.read(), one_run)
        self.assertEqual(len(one_run.splitlines()), len(listed))

    def test_a_folder_planned_as_the_tool_walks_it(self):
        for words, kind in (([], False), (["gain", "--fast"], True)):
            with self.subTest(words=words):
                songs = song_list.expand([self.library], gain=kind)
                plan = plan_of(self.out("folder-" + "-".join(words)), songs, words, 5)
                records, progress = self.run_plan(plan)
                self.assertEqual(records, run_tool(*words, "--jsonl", "-j", str(WORKERS),
                                                   self.library))
                self.assertEqual(progress.ok + progress.no_figure, len(songs))

    def test_a_batch_engine_runs_the_chunks_with_the_tool_alone(self):
        out, sentinel = self.out("batch"), self.out("mounted")
        open(sentinel, "w").close()

        def dist(*words):
            return subprocess.run([sys.executable, os.path.join(DIST, "amplora-dist"), *words],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)

        planned = dist("plan", "--chunk-songs", "6", "--sentinel", sentinel,
                       os.fsdecode(self.library), out)
        self.assertEqual(planned.returncode, 0, planned.stderr)
        pending = dist("pending", out).stdout.split()
        self.assertGreater(len(pending), 2)
        self.assertEqual(dist("merge", out).returncode, 1)  # no chunk has its result yet
        # A host without the sentinel runs nothing and says so to the engine.
        os.unlink(sentinel)
        self.assertEqual(dist("chunk", out, pending[0], "--amplora", AMPLORA).returncode, 75)
        self.assertEqual(dist("pending", out).stdout.split(), pending)
        open(sentinel, "w").close()
        self.assertEqual(dist("chunk", out, *pending, "--amplora", AMPLORA).returncode, 1)
        self.assertEqual(dist("pending", out).stdout, b"")
        merged = dist("merge", out, "-o", "-")
        self.assertEqual(merged.stdout, run_tool("--jsonl", "-j", str(WORKERS), self.library))

    def test_albums_stay_whole(self):
        words = ["gain", "--fast", "-a"]
        songs = song_list.expand([self.library], gain=True)
        plan = plan_of(self.out("albums"), songs, words, chunk_songs=3)
        folders = [{planner.folder_of(s) for s in plan.songs_of(i)}
                   for i in range(plan.chunk_count)]
        for i, mine in enumerate(folders):
            for theirs in folders[i + 1:]:
                self.assertFalse(mine & theirs, "an album in two chunks")
        records, _ = self.run_plan(plan)
        self.assertEqual(records, run_tool(*words, "--jsonl", "-j", str(WORKERS), self.library))
        # The fixture shows a cut: half an album has other album gains.
        album = [s for s in songs if planner.folder_of(s).endswith(b"/c")]
        half = run_tool(*words, "--jsonl", *[os.fsdecode(s) for s in album[:3]])
        whole = run_tool(*words, "--jsonl", *[os.fsdecode(s) for s in album])
        self.assertNotEqual(half.splitlines()[0], whole.splitlines()[0])


class Faults(Library):
    def test_a_killed_worker_s_chunk_runs_again(self):
        # The first chunk to start kills the worker that runs it (the tool's parent), once.
        marker = self.out("killed")
        tool = write_script(self.out("killing-amplora"),
                            f'if mkdir "{marker}" 2>/dev/null; then kill -KILL $PPID; exit 9; fi\n'
                            f'exec "{AMPLORA}" "$@"\n')
        plan = plan_of(self.out("killed-run"), self.songs, chunk_songs=6)
        records, _ = self.run_plan(plan, tool)
        self.assertTrue(os.path.isdir(marker))
        self.assertEqual(records, run_tool("--jsonl", "-j", str(WORKERS), self.library))

    def test_a_run_started_again_measures_nothing_twice(self):
        plan = plan_of(self.out("resumed"), self.songs, chunk_songs=5)
        first, _ = self.run_plan(plan)

        def cache_lines():
            lines = []
            for i in range(plan.chunk_count):
                with open(plan.cache_path(i), "rb") as cache:
                    lines.append(cache.read().count(b"\n"))
            return lines

        appended = cache_lines()
        kept = {i: os.stat(plan.result_path(i)).st_mtime_ns for i in range(plan.chunk_count)}
        # A driver stopped after some chunks: their results stay, the others are gone.
        for lost in (1, 3):
            os.unlink(plan.result_path(lost))
        again, progress = self.run_plan(plan)
        self.assertEqual(again, first)
        self.assertEqual(progress.chunks_done - progress.done_before, 2)
        self.assertEqual(cache_lines(), appended, "a song measured again")
        for i, mtime in kept.items():
            if i not in (1, 3):
                self.assertEqual(os.stat(plan.result_path(i)).st_mtime_ns, mtime)
        # Everything done: nothing runs.
        _, progress = self.run_plan(plan)
        self.assertEqual(progress.chunks_done, progress.done_before)

    def test_a_killed_driver_started_again_runs_only_what_is_left(self):
        out = self.out("driver-killed")
        slow = write_script(self.out("slow-amplora"), f'sleep 0.3; exec "{AMPLORA}" "$@"\n')

        def driver(tool):
            return [sys.executable, os.path.join(DIST, "amplora-dist"), "run", "--scheduler",
                    self.cluster.scheduler_address, "--chunk-songs", "3", "--amplora", tool,
                    os.fsdecode(self.library), out]

        results = os.path.join(out, "results")

        def finished_chunks():
            # A result being written is a dot file until it is renamed into place.
            names = os.listdir(results) if os.path.isdir(results) else []
            return sorted(n for n in names if not n.startswith("."))

        with subprocess.Popen(driver(slow), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL) as first:
            while first.poll() is None and len(finished_chunks()) < 2:
                time.sleep(0.05)
            first.kill()
        finished = finished_chunks()
        self.assertGreaterEqual(len(finished), 2)

        def kept(name):
            with open(os.path.join(out, "caches", name), "rb") as cache:
                return os.stat(os.path.join(results, name)).st_mtime_ns, cache.read()

        before = {name: kept(name) for name in finished}
        again = subprocess.run(driver(AMPLORA), stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, check=False)
        self.assertEqual(again.returncode, 1, again.stderr)  # the silent song
        self.assertIn(f" {len(finished)} done before)".encode(), again.stderr)
        with open(os.path.join(out, "records.jsonl"), "rb") as records:
            self.assertEqual(records.read(), run_tool("--jsonl", "-j", str(WORKERS),
                                                      self.library))
        # A chunk that had its result is not run again: its cache has no new record.
        self.assertEqual({name: kept(name) for name in finished}, before)

    def test_a_sentinel_no_worker_sees_stops_the_run_and_retires_none(self):
        arguments = ToolArguments([])
        plan = write_plan(self.out("no-sentinel"), arguments.words(),
                          [self.library + b"/not there"], self.songs,
                          planner.plan_chunks(self.songs, 6, False))
        workers = set(self.client.nthreads())
        with self.assertRaises(dask_driver.RunStopped):
            dask_driver.run_plan(self.client, plan, AMPLORA, 3, quiet_progress(plan))
        self.assertEqual(set(self.client.nthreads()), workers)
        self.assertEqual(len(plan.pending()), plan.chunk_count)

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"),
                         "needs root to start a worker that cannot read the library")
    def test_a_worker_that_cannot_see_the_library_is_retired(self):
        # The library's folder is private to root: a worker run as nobody is a host without it.
        os.chmod(self.root, 0o700)
        scratch = tempfile.mkdtemp()
        os.chmod(scratch, 0o777)
        worker = subprocess.Popen(
            ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", sys.executable,
             "-m", "distributed.cli.dask_worker", self.cluster.scheduler_address,
             "--nthreads", "1", "--no-nanny", "--local-directory", scratch, "--name", "blind"],
            cwd=scratch, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.client.wait_for_workers(WORKERS + 1, timeout=30)
            plan = plan_of(self.out("blind-run"), self.songs, chunk_songs=2)
            records, progress = self.run_plan(plan)
            self.assertEqual(records, run_tool("--jsonl", "-j", str(WORKERS), self.library))
            [(_, why)] = progress.retired
            self.assertIn("cannot see " + os.fsdecode(self.songs[0]), why)
            self.assertNotIn(b'"status":"error"', records)
            self.assertEqual(worker.wait(timeout=30), 0)
        finally:
            if worker.poll() is None:
                worker.kill()
                worker.wait()
            shutil.rmtree(scratch)


class ChunkRunner(unittest.TestCase):
    """One chunk on this host, without Dask."""

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.song = os.path.join(self.folder, "song.mp3").encode()
        subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i",
                        "sine=duration=20", self.song], check=True)

    def tearDown(self):
        shutil.rmtree(self.folder)

    def tool(self, body):
        return write_script(os.path.join(self.folder, "tool"), body)

    def test_a_host_without_the_sentinel_runs_nothing(self):
        ran = os.path.join(self.folder, "ran")
        tool = self.tool(f'touch "{ran}"; exec "{AMPLORA}" "$@"\n')
        outcome = chunk_runner.run_chunk(tool, ToolArguments([]), [self.song], None,
                                         [os.path.join(self.folder, "mount/sentinel").encode()])
        self.assertEqual(outcome["kind"], "host")
        self.assertFalse(os.path.exists(ran))

    def test_the_tool_runs_without_the_nanny_s_trim_threshold(self):
        seen = os.path.join(self.folder, "environment")
        tool = self.tool(f'env > "{seen}"; exec "{AMPLORA}" "$@"\n')
        os.environ["MALLOC_TRIM_THRESHOLD_"] = "65536"
        try:
            outcome = chunk_runner.run_chunk(tool, ToolArguments([]), [self.song], None,
                                             [self.song])
        finally:
            del os.environ["MALLOC_TRIM_THRESHOLD_"]
        self.assertEqual(outcome["ok"], 1)
        with open(seen) as environment:
            self.assertNotIn("MALLOC_TRIM_THRESHOLD_=", environment.read())

    def test_a_chunk_whose_tool_failed_is_not_kept(self):
        record = run_tool("--jsonl", os.fsdecode(self.song))
        other = json.dumps({"file": "/elsewhere.mp3", "status": "ok"}).encode() + b"\n"
        failed, refused = chunk_runner.ChunkFailed, chunk_runner.ToolRefused
        for name, output, end, fault in (
                ("no record", b"", "exit 0", failed),
                ("a cut record", record[:-1], "exit 0", failed),
                ("another song", other, "exit 0", failed),
                ("one too many", record + record, "exit 1", failed),
                ("killed", record, "kill -KILL $$", failed),
                ("an unknown status", record, "exit 4", failed),
                ("its command refused", b"", "echo 'amplora: bad option' >&2; exit 2", refused)):
            with self.subTest(name):
                dump = os.path.join(self.folder, "output")
                with open(dump, "wb") as stream:
                    stream.write(output)
                tool = self.tool(f'cat > /dev/null; cat "{dump}"; {end}\n')
                with self.assertRaises(fault) as raised:
                    chunk_runner.run_chunk(tool, ToolArguments([]), [self.song], None,
                                           [self.song])
                if fault is refused:
                    self.assertIn("bad option", str(raised.exception))


class Plans(unittest.TestCase):
    def test_chunks_never_cut_an_album(self):
        a, b, c = b"/m/a/1", b"/m/b/1", b"/m/c/1"
        cases = [
            # songs, chunk size, albums kept, chunks
            ([a, a, a, b, b, c], 2, True, [(0, 3), (3, 5), (5, 6)]),
            ([a, a, a, b, b, c], 2, False, [(0, 2), (2, 4), (4, 6)]),
            ([a, b, a, c, c], 1, True, [(0, 3), (3, 5)]),  # a folder that comes back
            ([a, b, c], 5, True, [(0, 3)]),
            ([], 3, True, []),
        ]
        for songs, size, albums, chunks in cases:
            with self.subTest(songs=songs, size=size, albums=albums):
                self.assertEqual(planner.plan_chunks(songs, size, albums), chunks)

    def test_a_folder_holds_one_plan(self):
        with tempfile.TemporaryDirectory() as out:
            songs = [b"/m/a/1.mp3", b"/m/a/2.mp3", b"/m/b/1.mp3"]
            first = plan_of(out, songs, chunk_songs=2)
            self.assertEqual(plan_of(out, songs, chunk_songs=2).description, first.description)
            for other in ([songs[:2], ()], [songs, ("gain",)]):
                with self.subTest(other=other), self.assertRaises(PlanError):
                    plan_of(out, other[0], other[1], chunk_songs=2)

    def test_commands_a_chunk_cannot_run(self):
        for words in (["--json"], ["-j", "2"], ["-j4"], ["gain", "--album-of-args"],
                      ["--cache=x.jsonl"], ["sections"], ["song.mp3"], ["--files-from", "l"]):
            with self.subTest(words=words), self.assertRaises(ValueError):
                ToolArguments(words)

    def test_relative_paths_are_made_absolute(self):
        self.assertEqual(song_list.absolute(b"x/../y.mp3", b"/w/"), b"/w/x/../y.mp3")
        self.assertEqual(song_list.absolute(b"/a.mp3", b"/w"), b"/a.mp3")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
