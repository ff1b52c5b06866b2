#!/usr/bin/env python3
"""The tool's picture of a song: a well-formed SVG with its title and description, the same bytes
every time, and, rendered to PNG by rsvg-convert, bands that sit where the section map says.
Usage: picture_cli_test.py AMPLORA FIXTURES_DIR"""
import json
import os
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zlib

amplora, fixtures = sys.argv[1], sys.argv[2]
song = os.path.join(fixtures, "song90_cbr128.mp3")  # quiet 0-15 s, body 15-45 s, loud 45-70 s, quiet
SVG = "{http://www.w3.org/2000/svg}"
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED:", what)


def run(*args):
    return subprocess.run([amplora, *args], capture_output=True, timeout=60)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def read_png(path):
    """Width, height and rows of RGBA pixels of an 8-bit RGB or RGBA PNG."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), (depth, colour)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    channels = 4 if colour == 6 else 3
    raw, stride, rows, prev = zlib.decompress(idat), width * channels, [], bytearray(width * channels)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b, c = prev[i], prev[i - channels] if i >= channels else 0
            line[i] = (line[i] + (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]) & 0xFF
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        prev = line
    return width, height, rows


def hex_colour(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


with tempfile.TemporaryDirectory() as work:
    svg_path, again_path, png_path = (os.path.join(work, n) for n in ("a.svg", "b.svg", "a.png"))
    result = run("picture", song, "-o", svg_path)
    check(result.returncode == 0, f"picture: status {result.returncode}, {result.stderr!r}")
    run("picture", song, "-o", again_path)
    check(open(svg_path, "rb").read() == open(again_path, "rb").read(), "two pictures of one song differ")

    root = ET.parse(svg_path).getroot()
    title, desc = root.find(SVG + "title"), root.find(SVG + "desc")
    figure = int(run(song).stdout.split(b"\t")[0])
    check(root.tag == SVG + "svg" and root.get("width", "").endswith("mm"), "not an SVG sized for print")
    check(title is not None and title.text.startswith("song90_cbr128.mp3: loudness %d" % figure),
          f"title: {title is not None and title.text!r}")
    check(desc is not None and "highlight" in desc.text and "quiet" in desc.text, "no description of the map")
    heading = " ".join(t.text for t in root.iter(SVG + "text"))
    check("song90_cbr128.mp3" in heading and "loudness %d" % figure in heading and "1:30" in heading,
          f"title line: {heading[:80]!r}")

    # The bands follow the section map that the sections command prints.
    sections = json.loads(run("sections", "--json", song).stdout)["sections"]
    total = sections[-1]["end_frame"]
    plot = next(r for r in root.iter(SVG + "rect") if r.get("id") == "plot")
    left, top, width = (float(plot.get(k)) for k in ("x", "y", "width"))
    bands = root.find(f"{SVG}g[@id='sections']").findall(SVG + "rect")
    shown = [s for s in sections if s["end_frame"] > s["start_frame"]]
    check(len(bands) == len(shown), f"{len(bands)} bands for {len(shown)} sections")
    # The legend names the colour of each level (0 quiet, 1 body, 2 highlight).
    legend = root.find(f"{SVG}g[@id='legend']")
    named = {t.text: hex_colour(r.get("fill")) for r, t in zip(legend.findall(SVG + "rect"), legend.findall(SVG + "text"))}
    colours = {level: named.get(name) for level, name in enumerate(("quiet", "body", "highlight"))}
    check(len(set(colours.values())) == 3 and None not in colours.values(), f"legend: {named}")
    for band, section in zip(bands, shown):
        x0 = left + section["start_frame"] / total * width
        x1 = left + section["end_frame"] / total * width
        check(abs(float(band.get("x")) - x0) < 0.01 and abs(float(band.get("width")) - (x1 - x0)) < 0.01,
              f"band {band.attrib} is not at frames {section['start_frame']}..{section['end_frame']}")
        check(hex_colour(band.get("fill")) == colours[section["level"]],
              f"band {band.attrib} does not have the legend's colour of level {section['level']}")
    bars = root.find(f"{SVG}g[@id='waveform']").findall(SVG + "rect")
    check(len(bars) >= 100, f"{len(bars)} waveform bars")

    # Rendered one pixel per unit: above the bars each band shows its colour.
    subprocess.run(["rsvg-convert", "-w", "960", "-h", "360", "-o", png_path, svg_path], check=True)
    w, h, pixels = read_png(png_path)
    check((w, h) == (960, 360), f"rendered {w}x{h}")
    distinct = {p for row in pixels[::4] for p in row[::4]}
    check(len(distinct) > 5, f"the picture is nearly blank: {len(distinct)} colours")
    bar_colour = hex_colour(root.find(f"{SVG}g[@id='waveform']").get("fill"))
    check(any(p == bar_colour for row in pixels for p in row), "no waveform bar is drawn")
    y = int(top) + 4
    for section in shown:
        middle = (section["start_frame"] + section["end_frame"]) / 2
        x = int(left + middle / total * width)
        check(pixels[y][x] == colours[section["level"]],
              f"pixel {x},{y} is {pixels[y][x]}, not the colour of level {section['level']}")
    # And the map is the song's: its loud passage (45-70 s) is a highlight, its start is quiet.
    for seconds, level in ((57, 2), (5, 0)):
        x = int(left + seconds / 90 * width)
        check(pixels[y][x] == colours.get(level), f"{seconds} s is drawn {pixels[y][x]}, not level {level}")

    # Failures: a file without a section map, and an output that would overwrite the song.
    result = run("picture", os.path.join(fixtures, "sine30_stereo_16.flac"), "-o", os.path.join(work, "c.svg"))
    check(result.returncode == 1 and b"not an MP3 file" in result.stderr and not os.path.exists(
        os.path.join(work, "c.svg")), f"a FLAC file: status {result.returncode}, {result.stderr!r}")
    copy = os.path.join(work, "song.mp3")
    open(copy, "wb").write(open(song, "rb").read())
    result = run("picture", copy, "-o", copy)
    check(result.returncode == 2 and open(copy, "rb").read() == open(song, "rb").read(),
          "picture -o onto the song itself")

print(f"{'failed' if failures else 'passed'}: {len(failures)} failures")
sys.exit(1 if failures else 0)
