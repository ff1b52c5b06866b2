#!/usr/bin/env python3
"""A scan's workers stopped from outside: killed once, killed twice, crashed, timed out.

The worker is held in the middle of its analysis without any hook in the tool: the scan runs
with --verbose and its stderr is a small pipe that the test does not read, so the worker blocks
writing the library's log of the MP3 song (far more than the pipe holds) while the scan itself,
which logs only a little before it forks, goes on. The test finds the worker as the scan's
child, does to it what the case says, and then drains the pipe.

Usage: scan_worker_cli_test.py AMPLORA FIXTURES_DIR
"""
import fcntl
import json
import os
import resource
import signal
import struct
import subprocess
import sys
import termios
import threading
import time

AMPLORA, FIXTURES = sys.argv[1], sys.argv[2]
SONG = os.path.join(FIXTURES, "sine30_cbr128_stereo.mp3")
failures = []


def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(p) for p in f.read().split()]
    except FileNotFoundError:
        return []


def wait_for_worker(scan, other_than=()):
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        found = [p for p in children(scan.pid) if p not in other_than]
        if found:
            return found[0]
        time.sleep(0.01)
    raise RuntimeError("no worker started")


def wait_blocked(read_end):
    """Until the pipe is nearly full: the scan logs far less before it forks, so the worker is
    in its analysis and stuck writing the rest of its log."""
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        if struct.unpack("i", fcntl.ioctl(read_end, termios.FIONREAD, b"\0" * 4))[0] >= 3584:
            return
        time.sleep(0.01)
    raise RuntimeError("the worker never filled the pipe")


def wait_gone(pid):
    deadline = time.monotonic() + 20
    while os.path.exists(f"/proc/{pid}") and time.monotonic() < deadline:
        # A zombie is gone too: the scan reaps it at once.
        time.sleep(0.01)


def scan_held(extra, act):
    """Runs a scan of SONG with its stderr held full; `act(scan)` acts on its workers while
    the pipe is held, once its worker is stuck. The JSON record, the stderr text and the pids of the workers that logged."""
    read_end, write_end = os.pipe()
    fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, 4096)
    scan = subprocess.Popen([AMPLORA, "--verbose", "--jsonl", "-j", "1", *extra, SONG],
                            stdout=subprocess.PIPE, stderr=write_end,
                            preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0)))
    os.close(write_end)
    drained = []

    def drain():
        for chunk in iter(lambda: os.read(read_end, 1 << 16), b""):
            drained.append(chunk)

    try:
        worker = wait_for_worker(scan)
        wait_blocked(read_end)
        act(scan, worker)
    finally:
        drain_thread = threading.Thread(target=drain)
        drain_thread.start()
        out, _ = scan.communicate(timeout=60)
        drain_thread.join()
        os.close(read_end)
    err = b"".join(drained).decode("utf-8", "replace")
    loggers = {line.split()[4] for line in err.splitlines()
               if " jni_amplora" in line and len(line.split()) > 4}
    loggers.discard(str(scan.pid))
    return json.loads(out), err, loggers, scan.returncode


def check(name, condition, detail):
    if not condition:
        failures.append(f"{name}: {detail}")


alone = json.loads(subprocess.run([AMPLORA, "-q", "--jsonl", "-j", "1", SONG], check=True,
                                  capture_output=True).stdout)
assert alone["status"] == "ok", alone


def kill_once(scan, worker):
    os.kill(worker, signal.SIGKILL)


def kill_twice(scan, worker):
    os.kill(worker, signal.SIGKILL)
    # The fresh worker cannot get past its first log line while the pipe is full.
    os.kill(wait_for_worker(scan, other_than=(worker,)), signal.SIGKILL)


def crash(scan, worker):
    # SIGABRT rather than SIGSEGV: a sanitized build catches the latter and exits instead.
    os.kill(worker, signal.SIGABRT)


def let_time_out(scan, worker):
    wait_gone(worker)


# Killed once: a fresh worker analyses the song, and the record is the one a scan alone gives.
record, err, loggers, status = scan_held([], kill_once)
check("killed once", record == alone and status == 0 and len(loggers) == 2,
      f"{record}, status {status}, {len(loggers)} workers logged")

# Killed twice: the song fails, and the reason says killed.
record, err, loggers, status = scan_held([], kill_twice)
check("killed twice",
      record.get("status") == "error" and record.get("error") ==
      "the worker was killed (signal 9, Killed), again in a fresh worker" and status == 1,
      f"{record}, status {status}")

# A crash is the analysis's own fault: no second try.
record, err, loggers, status = scan_held([], crash)
check("crashed",
      record.get("error") == "the analysis crashed (signal 6, Aborted)" and
      status == 1 and len(loggers) == 1,
      f"{record}, status {status}, {len(loggers)} workers logged")

# Past its time the worker is killed by the scan, and the song fails alone, not tried again.
record, err, loggers, status = scan_held(["--timeout", "1"], let_time_out)
check("timed out",
      record.get("error") == "timed out after 1 s" and status == 1 and len(loggers) == 1,
      f"{record}, status {status}, {len(loggers)} workers logged")

for failure in failures:
    print("FAILED:", failure)
print(f"{4 - len(failures)} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
