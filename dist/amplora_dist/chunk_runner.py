"""Runs the tool on one chunk, on the host it is on, and says whether its records can stand.

The outcome is a plain dict (it travels back from Dask workers as data):
  {"kind": "done", "records": bytes, "ok": n, "no_figure": n, "failed": n, "status": s}
  {"kind": "host", "reason": text}: this host cannot see the library; nothing was kept
A fault of the run itself (the tool killed, a wrong count of records) raises ChunkFailed."""
import json
import os
import socket
import stat
import subprocess

from .tool_command import chunk_command, tool_environment

# The tool's exit status when it could open none of the chunk's files.
NOTHING_READ = 3


class ChunkFailed(Exception):
    pass


class ToolRefused(ChunkFailed):
    """The tool refused its command (status 2): running the chunk again cannot help."""


def cannot_see(sentinels, tool):
    """Why this host cannot run chunks, or None: each sentinel must be a regular file it can
    read (a missing mount leaves an empty folder, so a folder proves nothing), and the tool a
    program it can run."""
    for sentinel in sentinels:
        try:
            readable = stat.S_ISREG(os.stat(sentinel).st_mode) and os.access(sentinel, os.R_OK)
            why = "not a readable file"
        except OSError as error:
            readable, why = False, error.strerror
        if not readable:
            return f"{socket.gethostname()} cannot see {os.fsdecode(sentinel)}: {why}"
    if not os.access(tool, os.X_OK):
        return f"{socket.gethostname()} has no amplora program at {tool}"
    return None


def _record_path(line):
    record = json.loads(line)
    if "file_hex" in record:
        return bytes.fromhex(record["file_hex"])
    return record["file"].encode()


def _check_records(output, songs):
    lines = output.split(b"\n")
    if lines[-1] != b"":
        raise ChunkFailed("the tool's last record is cut")
    lines.pop()
    if len(lines) != len(songs):
        raise ChunkFailed(f"the tool gave {len(lines)} records for {len(songs)} songs")
    counts = {"ok": 0, "no-figure": 0, "error": 0}
    for line, song in zip(lines, songs):
        try:
            path, status = _record_path(line), json.loads(line)["status"]
        except (ValueError, KeyError) as error:
            raise ChunkFailed(f"the tool wrote a record that is not one: {error}") from None
        if path != song:
            raise ChunkFailed(f"a record of {os.fsdecode(path)} where {os.fsdecode(song)} was due")
        counts[status] = counts.get(status, 0) + 1
    return counts


def run_chunk(tool, arguments, songs, cache, sentinels):
    """Runs `tool` on `songs` (absolute paths, bytes) with `arguments` (ToolArguments) and its own
    `cache` (a path, or None), on this host, once it has checked that it sees `sentinels`."""
    why = cannot_see(sentinels, tool)
    if why:
        return {"kind": "host", "reason": why}
    command = chunk_command(tool, arguments, cache)
    songs_in = b"".join(song + b"\0" for song in songs)
    finished = subprocess.run(command, input=songs_in, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=tool_environment(), check=False)
    # The mount may have gone while the chunk ran: its records would be "No such file".
    why = cannot_see(sentinels, tool)
    if why:
        return {"kind": "host", "reason": why}
    errors = finished.stderr.decode(errors="replace").strip()
    if finished.returncode < 0:
        raise ChunkFailed(f"the tool was killed by signal {-finished.returncode}")
    if finished.returncode == 2:
        last = errors.splitlines()[-1] if errors else "no reason given"
        raise ToolRefused(f"the tool refused its command: {last}")
    if finished.returncode not in (0, 1, NOTHING_READ):
        raise ChunkFailed(f"the tool exited with status {finished.returncode}: {errors[-500:]}")
    counts = _check_records(finished.stdout, songs)
    return {"kind": "done", "records": finished.stdout, "ok": counts["ok"],
            "no_figure": counts["no-figure"], "failed": counts["error"],
            "status": finished.returncode}
