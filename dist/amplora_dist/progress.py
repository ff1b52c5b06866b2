"""What a run says while it goes and when it ends."""
import sys
import time


class Progress:
    def __init__(self, plan, stream=None):
        self.stream = stream or sys.stderr
        self.on_terminal = self.stream.isatty()
        self.chunks, self.songs = plan.chunk_count, plan.song_count
        self.done_before = plan.chunk_count - len(plan.pending())
        self.chunks_done = self.done_before
        self.songs_run = 0
        self.ok = self.no_figure = self.failed = 0
        self.chunks_again = 0
        self.retired = []
        self.start = time.monotonic()
        self._drawn = 0.0

    def chunk_done(self, outcome, songs):
        self.chunks_done += 1
        self.songs_run += songs
        self.ok += outcome["ok"]
        self.no_figure += outcome["no_figure"]
        self.failed += outcome["failed"]
        self.draw()

    def draw(self):
        now = time.monotonic()
        if not self.on_terminal or now - self._drawn < 0.5:
            return
        self._drawn = now
        elapsed = now - self.start
        rate = self.songs_run / elapsed if elapsed > 0 else 0.0
        left_chunks = self.chunks - self.chunks_done
        run_chunks = self.chunks_done - self.done_before
        left = elapsed / run_chunks * left_chunks if run_chunks else float("nan")
        self.stream.write(f"\ramplora-dist: {self.chunks_done}/{self.chunks} chunks, "
                          f"{rate:.0f} songs/s, {left:.0f} s left\x1b[K")
        self.stream.flush()

    def say(self, text):
        if self.on_terminal:
            self.stream.write("\r\x1b[K")
        self.stream.write(f"amplora-dist: {text}\n")
        self.stream.flush()

    def summary(self):
        elapsed = time.monotonic() - self.start
        run = self.chunks_done - self.done_before
        parts = [f"{self.songs} songs in {self.chunks} chunks ({run} run, "
                 f"{self.done_before} done before)",
                 f"{self.ok} ok, {self.no_figure} without a figure, {self.failed} failed "
                 "in the chunks run"]
        if self.chunks_again:
            parts.append(f"{self.chunks_again} chunks run again")
        if self.retired:
            parts.append(f"{len(self.retired)} workers retired (cannot see the library)")
        self.say(", ".join(parts) + f", in {elapsed:.2f} s")
