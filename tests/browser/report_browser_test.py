#!/usr/bin/env python3
"""The library report of `amplora gain --html` and the tool's pictures, in headless Chromium: the
rendered page of a 1-song, a 1,000-song and an oddly named library (names that are not UTF-8, or
that look like markup) holds the counts, lists and histograms that the scan's own JSON lines give,
sorts its table by a clicked column, shows a clicked song, logs no error and stays inside its
frame; the pictures' texts stay inside their frames (the last time label of a 2-hour song too).
With --screenshots DIR, the screenshots are kept there (the README's pictures in docs/).
Usage: report_browser_test.py AMPLORA FIXTURES_DIR [--screenshots DIR]"""
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import wave

sys.dont_write_bytecode = True  # no __pycache__ in the checkout
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import devtools  # noqa: E402

amplora, fixtures = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
keep = sys.argv[sys.argv.index("--screenshots") + 1] if "--screenshots" in sys.argv else None
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED:", what)


def write_wav(path, amplitude, spike=None, seconds=0.5, rate=8000):
    """A 1 kHz sine of `amplitude` (of full scale), with one sample of `spike` in its middle."""
    samples = [amplitude * math.sin(2 * math.pi * 1000 * k / rate) for k in range(int(seconds * rate))]
    if spike is not None:
        samples[len(samples) // 2] = spike
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(b"".join(struct.pack("<h", int(round(s * 32767))) for s in samples))


def make_large_library(root):
    """1,000 files in 25 folders: songs of many levels, quiet ones with a spike near full scale
    (their gain would clip), silent ones, and files that are no audio."""
    for k in range(1000):
        folder = os.path.join(root, f"album {k // 40:02d}")
        os.makedirs(folder, exist_ok=True)
        name = os.path.join(folder, f"song {k:04d}")
        if k % 97 == 5:
            open(name + ".wav", "wb").write(b"RIFF, not a song at all")
        elif k % 89 == 7:
            write_wav(name + ".wav", 0.0)
        elif k % 50 == 3:
            write_wav(name + ".wav", 0.01, spike=0.95)
        else:
            write_wav(name + ".wav", 0.02 + 0.97 * ((k * 37) % 1000) / 1000)


def scan(library, page):
    """The scan of `library` (a name in the work folder, which the records' paths start with)."""
    result = subprocess.run([amplora, "gain", "-q", "--jsonl", "--html", page, library], capture_output=True,
                            timeout=120, cwd=os.path.dirname(page))
    check(result.returncode in (0, 1), f"gain --html {library}: status {result.returncode}, {result.stderr[-300:]!r}")
    return [json.loads(line) for line in result.stdout.splitlines()]


def figure(value, signed=False):
    """A figure as the page writes it."""
    if value is None:
        return "\u2013"
    text = ("+" if signed and value > 0 else "") + f"{value:.2f}"
    return text.replace("-", "\u2212", 1)


def expected_counts(records):
    ok = [r for r in records if r["status"] == "ok" and r.get("loudness_lufs") is not None]
    folders = {}
    for r in ok:
        folder = r["file"].rsplit("/", 1)[0]
        folders[folder] = folders.get(folder, 0) + 1
    return {
        "songs": len(records), "measured": len(ok), "failed": sum(r["status"] == "error" for r in records),
        "no-figure": sum(r["status"] == "no-figure" for r in records),
        "clipping": sum(r["true_peak_dbtp"] + r["gain_db"] > 0 for r in ok),
        "albums": sum(n >= 2 for n in folders.values()), "estimated": sum(r.get("estimated", False) for r in records),
    }, ok


def column_texts(browser, key):
    index = browser.evaluate(f"[...document.querySelectorAll('#songs th')].findIndex(t => t.dataset.key === '{key}')")
    return browser.evaluate(f"[...document.querySelectorAll('#songs tbody tr')].map(r => r.children[{index}].textContent)")


def check_page(browser, name, page, records, work):
    seconds = browser.open(page)
    check(browser.evaluate("document.body.dataset.ready") == "1", f"{name}: the page's script did not finish")
    counts, ok = expected_counts(records)
    shown = browser.evaluate("Object.fromEntries([...document.querySelectorAll('#summary > div')]"
                             ".map(d => [d.id.slice(6), Number(d.dataset.count)]))")
    check(shown == counts, f"{name}: the page counts {shown}, the scan {counts}")
    for histogram in ("loudness-histogram", "gain-histogram"):
        total = browser.evaluate(f"[...document.querySelectorAll('#{histogram} rect')].reduce((n, r) => n + Number(r.dataset.count), 0)")
        check(total == counts["measured"], f"{name}: {histogram} holds {total} songs of {counts['measured']}")
    clipping_rows = browser.evaluate("document.querySelectorAll('#clipping tbody tr').length")
    check(clipping_rows == min(counts["clipping"], 100), f"{name}: {clipping_rows} songs listed as clipping")
    failed_files = browser.evaluate("[...document.querySelectorAll('#failures table')].slice(-1)"
                                    ".flatMap(t => [...t.querySelectorAll('tbody tr')].map(r => r.children[0].textContent))")
    expected_failed = [r["file"] for r in records if r["status"] != "ok"][:100]
    check(sorted(failed_files) == sorted(expected_failed) if expected_failed else True,
          f"{name}: the failures listed {failed_files[:3]} are not the scan's {expected_failed[:3]}")

    # The table: the first page in the scan's order, then sorted by a clicked column, both ways.
    rows = min(len(records), 100)
    check(column_texts(browser, "song") == [r["file"] for r in records][:rows], f"{name}: the table's first page")
    loudness = sorted(r["loudness_lufs"] for r in ok)
    browser.click("#songs th[data-key='loudness']")
    check(column_texts(browser, "loudness")[:min(rows, len(loudness))] == [figure(v) for v in loudness][:rows],
          f"{name}: after a click on loudness the table is not quietest first")
    browser.click("#songs th[data-key='loudness']")
    check(column_texts(browser, "loudness")[:min(rows, len(loudness))] == [figure(v) for v in reversed(loudness)][:rows],
          f"{name}: after a second click the table is not loudest first")
    if len(records) > 100:
        browser.click("#pager button:nth-of-type(3)")  # next
        check(column_texts(browser, "loudness")[:10] == [figure(v) for v in reversed(loudness)][100:110],
              f"{name}: the second page does not go on where the first ended")
    browser.click("#songs tbody tr:first-child")
    detail = browser.evaluate("[document.getElementById('song-detail').hidden, document.getElementById('detail-name').textContent]")
    first = browser.evaluate("document.querySelector('#songs tbody tr').children[0].textContent")
    check(detail == [False, first], f"{name}: a clicked song shows {detail}, not {first!r}")

    check(browser.errors() == [], f"{name}: the console says {browser.errors()}")
    check(browser.evaluate("document.documentElement.scrollWidth <= innerWidth"), f"{name}: the page is wider than its window")
    check(browser.evaluate("document.querySelectorAll('img, iframe, object, embed, link, script[src]').length") == 0,
          f"{name}: the page holds an element made from a name, or loads something")
    shot = os.path.join(work, name + ".png")
    browser.call("Runtime.evaluate", session=True, expression="scrollTo(0, 0)")
    browser.screenshot(shot, scale=0.75)
    for problem in devtools.screenshot_problems(shot):
        check(False, problem)
    return seconds, shot


def check_picture(browser, name, svg, work, width, height):
    browser.open(svg)
    boxes = browser.evaluate("[...document.querySelectorAll('text')].map(t => { const b = t.getBBox();"
                             " return [t.textContent, b.x, b.y, b.x + b.width, b.y + b.height]; })")
    check(len(boxes) > 5, f"{name}: {len(boxes)} texts")
    outside = [b for b in boxes if b[1] < 0 or b[2] < 0 or b[3] > width or b[4] > height]
    check(not outside, f"{name}: texts outside the {width}x{height} frame: {outside}")
    check(browser.errors() == [], f"{name}: the console says {browser.errors()}")
    shot = os.path.join(work, name + ".png")
    browser.screenshot(shot, selector="svg")
    for problem in devtools.screenshot_problems(shot):
        check(False, problem)
    return boxes, shot


if devtools.find_chromium() is None:
    print("FAILED: no chromium on the PATH (scripts/install-deps.sh installs it)")
    sys.exit(1)

with tempfile.TemporaryDirectory() as work, devtools.Browser(width=1200, height=800) as browser:
    one = os.path.join(work, "one")
    os.makedirs(one)
    shutil.copy(os.path.join(fixtures, "sine30_stereo_16.flac"), one)
    large = os.path.join(work, "large")
    make_large_library(large)
    odd = os.path.join(work, "odd").encode()
    os.makedirs(odd)
    for odd_name in (b"caf\xe9.wav", b"<img src=x onerror=alert(1)>.wav", b"quote ' \" & <script>x name.wav",
                     b"<!--<script comment.wav",
                     "\u65e5\u672c\u8a9e.wav".encode()):
        write_wav(os.path.join(odd, odd_name).decode("utf-8", "surrogateescape"), 0.3)

    shots = {}
    for name, library in (("one-song", "one"), ("library", "large"), ("odd-names", "odd")):
        page = os.path.join(work, name + ".html")
        records = scan(library, page)
        seconds, shots[name] = check_page(browser, name, page, records, work)
        print(f"{name}: {len(records)} songs, {os.path.getsize(page)} bytes, loaded in {seconds:.2f} s")
        if name == "odd-names":
            names = browser.evaluate("[...document.querySelectorAll('#songs tbody tr')].map(r => r.children[0].textContent)")
            check(sorted(names) == sorted(r["file"] for r in records) and any("\ufffd" in n for n in names),
                  f"odd-names: the table shows {names}")

    # A page named like a song, or in a folder that is not there, is refused before the scan,
    # and the song is left as it was; a library without a song gives an empty page.
    song_copy = os.path.join(one, "sine30_stereo_16.flac")
    before = open(song_copy, "rb").read()
    for page in (song_copy, os.path.join(work, "no such folder", "page.html")):
        result = subprocess.run([amplora, "gain", "-q", "--html", page, one], capture_output=True)
        check(result.returncode == 2 and b"--html" in result.stderr, f"--html {page}: status {result.returncode}, {result.stderr!r}")
    check(open(song_copy, "rb").read() == before, "--html named like a song changed the song")
    empty = os.path.join(work, "empty")
    os.makedirs(empty)
    page = os.path.join(work, "empty.html")
    subprocess.run([amplora, "gain", "-q", "--html", page, empty], capture_output=True)
    browser.open(page)
    check(browser.evaluate("document.getElementById('count-songs').dataset.count") == "0" and not browser.errors(),
          f"the page of an empty library: {browser.errors()}")

    # The pictures: every text inside the frame, for a 2-hour song's last time label too.
    song = os.path.join(fixtures, "song90_cbr128.mp3")
    ten = os.path.join(work, "ten.mp3")
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=f=440:d=10:sample_rate=16000", "-ac", "1",
                    "-c:a", "libmp3lame", "-b:a", "8k", "-write_xing", "0", "-id3v2_version", "0", ten], check=True)
    two_hours = os.path.join(work, "two hours.mp3")
    open(two_hours, "wb").write(open(ten, "rb").read() * 720)
    for name, args, size in (("picture-sections", [song], (960, 400)), ("picture-two-hours", [two_hours], (960, 400)),
                             ("picture-loudness", ["--loudness", song], (960, 440))):
        svg = os.path.join(work, name + ".svg")
        check(subprocess.run([amplora, "picture", *args, "-o", svg]).returncode == 0, f"picture {args}")
        boxes, shots[name] = check_picture(browser, name, svg, work, *size)
        if name == "picture-two-hours":
            check(any(b[0] == "2:00:00" for b in boxes), "the 2-hour song has no label 2:00:00")

    if keep:
        for name in ("library", "picture-sections", "picture-loudness"):
            shutil.copy(shots[name], os.path.join(keep, name + ".png"))

print(f"{'failed' if failures else 'passed'}: {len(failures)} failures")
sys.exit(1 if failures else 0)
