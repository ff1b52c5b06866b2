#!/usr/bin/env python3
"""What `amplora gain --html` costs for a large library: N songs (100,000) in folders of 100,
their records taken from a cache (so that no song is decoded: what is measured is the report),
the scan timed with and without --html side by side, the page's size, and the time headless
Chromium takes to open it (its load event with the script done) and to sort it by a column.
Usage: library_report_bench.py AMPLORA [N]"""
import json
import os
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the checkout
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "browser"))
import devtools  # noqa: E402

amplora = sys.argv[1]
count = int(sys.argv[2]) if len(sys.argv) > 2 else 100000


def timed(args):
    start = time.monotonic()
    result = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if result.returncode not in (0, 1):
        sys.exit(f"{args}: status {result.returncode}: {result.stderr[-500:]!r}")
    return time.monotonic() - start


with tempfile.TemporaryDirectory() as work:
    library, cache = os.path.join(work, "library"), os.path.join(work, "cache.jsonl")
    with open(cache, "w") as out:
        out.write('{"cache":"amplora","version":1}\n')
        for k in range(count):
            folder = os.path.join(library, f"Artist {k // 1000:03d}", f"Album {k // 100 % 10:02d}")
            if k % 100 == 0:
                os.makedirs(folder)
            path = os.path.join(folder, f"{k % 100 + 1:02d} A song of a usual name, number {k}.flac")
            open(path, "w").close()
            mtime_ns = os.stat(path).st_mtime_ns
            lufs = -6 - (k * 7919 % 2000) / 100
            peak_dbtp = -(k * 104729 % 900) / 100
            detail = {"loudness_lufs": round(lufs, 2), "gain_db": round(-18 - lufs, 2), "sample_peak": 0.9,
                      "sample_peak_dbfs": -0.92, "true_peak": round(10 ** (peak_dbtp / 20), 6),
                      "true_peak_dbtp": peak_dbtp, "range_lu": round(3 + k % 12, 2), "estimated": False,
                      "peaks_of": "whole song", "duration_s": 240.0, "measured_s": 240.0, "container": "flac",
                      "codec": "flac", "sample_rate": 44100, "channels": 2}
            out.write(json.dumps({"file": path, "size": 0, "mtime_ns": mtime_ns, "command": "gain", "mode": "full",
                                  "loudness": 0, "format": "flac", "status": "ok", "detail": detail}) + "\n")
    page = os.path.join(work, "report.html")
    scan = [amplora, "gain", "-q", "-j", "1", "--cache", cache, "--jsonl", library]
    plain = min(timed(scan) for _ in range(3))
    with_page = min(timed(scan[:-1] + ["--html", page, library]) for _ in range(3))
    size = os.path.getsize(page)
    print(f"{count} songs: scan from the cache {plain:.2f} s, with --html {with_page:.2f} s: the page costs "
          f"{with_page - plain:.2f} s ({(with_page - plain) / count * 1e6:.1f} us a song)")
    print(f"page: {size / 1e6:.1f} MB ({size / count:.0f} bytes a song)")
    with devtools.Browser(width=1200, height=900) as browser:
        opened = min(browser.open(page) for _ in range(2))
        ready = browser.evaluate("document.body.dataset.ready")
        start = time.monotonic()
        browser.click("#songs th[data-key='loudness']")
        browser.evaluate("document.querySelector('#songs tbody tr').textContent")
        sorted_s = time.monotonic() - start
        errors = browser.errors()
    print(f"Chromium: opened in {opened:.2f} s (script done: {ready == '1'}), sorted by loudness in {sorted_s:.2f} s"
          f"{', errors: ' + str(errors) if errors else ''}")
