#!/usr/bin/env python3
"""The tool's picture of a song: a well-formed SVG with its title and description, the same bytes
every time, and, rendered to PNG by rsvg-convert, bands where the section map's own times fall on
the picture's time axis, bars on the frame gain's full scale, a palette that colour-blind readers
can tell apart, print-sized text, a long name cut to fit, and any byte string as a name.
Usage: picture_cli_test.py AMPLORA FIXTURES_DIR"""
import itertools
import json
import math
import os
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zlib

amplora, fixtures = sys.argv[1], sys.argv[2]
song = os.path.abspath(os.path.join(fixtures, "song90_cbr128.mp3"))  # levels change at 15, 45, 70 s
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


def clock_seconds(text):
    minutes, seconds = text.split(":")
    return int(minutes) * 60 + int(seconds)


def font_size(element, parents):
    """The font size an element's text takes: its own, or the nearest ancestor's."""
    while element is not None:
        if element.get("font-size"):
            return float(element.get("font-size"))
        element = parents.get(element)
    return 16.0  # the SVG default


def ink_columns(png, top, bottom):
    """Columns of a rendered picture that hold dark ink between two rows."""
    _, _, pixels = read_png(png)
    return [x for x in range(len(pixels[0])) if any(sum(pixels[y][x]) < 300 for y in range(top, bottom))]


def render(svg_path, png_path, keep=None):
    """Renders one unit per pixel; with `keep`, only the text elements whose id is in it."""
    if keep is not None:
        tree = ET.parse(svg_path)
        parents = {c: p for p in tree.iter() for c in p}
        for text in list(tree.getroot().iter(SVG + "text")):
            if text.get("id") not in keep:
                parents[text].remove(text)
        svg_path = svg_path + ".part.svg"
        tree.write(svg_path)
    subprocess.run(["rsvg-convert", "-w", "960", "-o", png_path, svg_path], check=True)


# Colour-blind simulation (Machado, Oliveira and Fernandes 2009, severity 1, on linear sRGB) and
# CIEDE2000 colour difference.
MACHADO = {
    "protanopia": ((0.152286, 1.052583, -0.204868), (0.114503, 0.786281, 0.099216), (-0.003882, -0.048116, 1.051998)),
    "deuteranopia": ((0.367322, 0.860646, -0.227968), (0.280085, 0.672501, 0.047413), (-0.011820, 0.042940, 0.968881)),
    "tritanopia": ((1.255528, -0.076749, -0.178779), (-0.078411, 0.930809, 0.147602), (0.004733, 0.691367, 0.303900)),
}


def seen_as(rgb, matrix):
    linear = [c / 255 / 12.92 if c / 255 <= 0.04045 else ((c / 255 + 0.055) / 1.055) ** 2.4 for c in rgb]
    r, g, b = (min(1.0, max(0.0, sum(row[k] * linear[k] for k in range(3)))) for row in matrix)
    x, y, z = ((0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047, 0.2126 * r + 0.7152 * g + 0.0722 * b,
               (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883)
    f = lambda t: t ** (1 / 3) if t > (6 / 29) ** 3 else t / (3 * (6 / 29) ** 2) + 4 / 29
    return 116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))


def ciede2000(lab1, lab2):
    (L1, a1, b1), (L2, a2, b2) = lab1, lab2
    c_mean = (math.hypot(a1, b1) + math.hypot(a2, b2)) / 2
    g = 0.5 * (1 - math.sqrt(c_mean ** 7 / (c_mean ** 7 + 25 ** 7)))
    a1, a2 = a1 * (1 + g), a2 * (1 + g)
    c1, c2 = math.hypot(a1, b1), math.hypot(a2, b2)
    h1, h2 = math.degrees(math.atan2(b1, a1)) % 360, math.degrees(math.atan2(b2, a2)) % 360
    dh = 0 if c1 * c2 == 0 else h2 - h1 if abs(h2 - h1) <= 180 else h2 - h1 - 360 if h2 > h1 else h2 - h1 + 360
    dH = 2 * math.sqrt(c1 * c2) * math.sin(math.radians(dh / 2))
    L, C = (L1 + L2) / 2, (c1 + c2) / 2
    H = h1 + h2 if c1 * c2 == 0 else (h1 + h2) / 2 if abs(h1 - h2) <= 180 else (h1 + h2 + 360) / 2 if h1 + h2 < 360 else (h1 + h2 - 360) / 2
    T = (1 - 0.17 * math.cos(math.radians(H - 30)) + 0.24 * math.cos(math.radians(2 * H))
         + 0.32 * math.cos(math.radians(3 * H + 6)) - 0.20 * math.cos(math.radians(4 * H - 63)))
    sl, sc, sh = 1 + 0.015 * (L - 50) ** 2 / math.sqrt(20 + (L - 50) ** 2), 1 + 0.045 * C, 1 + 0.015 * C * T
    rt = -math.sin(math.radians(60 * math.exp(-(((H - 275) / 25) ** 2)))) * 2 * math.sqrt(C ** 7 / (C ** 7 + 25 ** 7))
    return math.sqrt(((L2 - L1) / sl) ** 2 + ((c2 - c1) / sc) ** 2 + (dH / sh) ** 2 + rt * (c2 - c1) / sc * dH / sh)


def bar_heights(svg_path):
    root = ET.parse(svg_path).getroot()
    return [float(r.get("height")) for r in root.find(f"{SVG}g[@id='bars']").findall(SVG + "rect")]


with tempfile.TemporaryDirectory() as work:
    svg_path, again_path, png_path = (os.path.join(work, n) for n in ("a.svg", "b.svg", "a.png"))
    result = run("picture", song, "-o", svg_path)
    check(result.returncode == 0, f"picture: status {result.returncode}, {result.stderr!r}")
    run("picture", song, "-o", again_path)
    check(open(svg_path, "rb").read() == open(again_path, "rb").read(), "two pictures of one song differ")

    tree = ET.parse(svg_path)
    root = tree.getroot()
    parents = {c: p for p in tree.iter() for c in p}
    title, desc = root.find(SVG + "title"), root.find(SVG + "desc")
    figure = int(run(song).stdout.split(b"\t")[0])
    check(root.tag == SVG + "svg" and root.get("width") == "180mm", "not an SVG sized for print")
    check(title is not None and title.text.startswith("song90_cbr128.mp3: loudness %d" % figure),
          f"title: {title is not None and title.text!r}")
    heading = " ".join(t.text for t in root.iter(SVG + "text"))
    check("song90_cbr128.mp3" in heading and "loudness %d" % figure in heading and "1:30" in heading,
          f"title line: {heading[:80]!r}")
    check(any("relative to this song" in t.text for t in root.iter(SVG + "text")),
          "no legend line says the bands are relative to the song")

    # Every text at least 8 pt at the print width (180 mm across the viewBox).
    mm_per_unit = 180 / float(root.get("viewBox").split()[2])
    for text in root.iter(SVG + "text"):
        points = font_size(text, parents) * mm_per_unit / 25.4 * 72
        check(points >= 8, f"{text.text!r} is {points:.1f} pt")

    # The bands sit where the section map's own times fall on the picture's own time axis: each
    # section starts within the whole second the sections command gives, and the description
    # gives that same second.
    sections = json.loads(run("--json", "sections", song).stdout)["sections"]
    shown = [s for s in sections if s["end_frame"] > s["start_frame"]]
    ticks = [(clock_seconds(t.text), float(t.get("x"))) for t in root.find(f"{SVG}g[@id='time-axis']").iter(SVG + "text")]
    (t0, x0), (t1, x1) = ticks[0], ticks[-1]
    x_at = lambda seconds: x0 + (seconds - t0) * (x1 - x0) / (t1 - t0)
    bands = root.find(f"{SVG}g[@id='sections']").findall(SVG + "rect")
    check(len(bands) == len(shown), f"{len(bands)} bands for {len(shown)} sections")
    for band, section in zip(bands, shown):
        left_edge = float(band.get("x"))
        check(x_at(section["start_s"]) - 0.01 <= left_edge <= x_at(section["start_s"] + 1) + 0.01,
              f"band {band.attrib} does not start in second {section['start_s']}")
        check(band.get("class") == ("quiet", "body", "highlight")[section["level"]], f"band {band.attrib}")
        m, s = divmod(section["start_s"], 60)
        check(f"{band.get('class')} {m}:{s:02d} to" in desc.text, f"the description's start of {section}")
    edges = [(float(b.get("x")), float(b.get("x")) + float(b.get("width"))) for b in bands]
    check(all(abs(a[1] - b[0]) < 0.01 for a, b in zip(edges, edges[1:])), "the bands leave gaps or overlap")
    check(abs(edges[0][0] - x_at(0)) < 0.01, "the first band does not start at 0:00")

    # The bars stand inside the plot, left to right without overlap, on the gain's own scale: the
    # bar over the middle of the song reads, on the gain axis, the mean gain the region command
    # gives there, and a copy 26 dB quieter draws lower bars.
    plot = next(r for r in root.iter(SVG + "rect") if r.get("id") == "plot")
    left, top, width, height = (float(plot.get(k)) for k in ("x", "y", "width", "height"))
    bars = root.find(f"{SVG}g[@id='bars']").findall(SVG + "rect")
    spans = [(float(b.get("x")), float(b.get("x")) + float(b.get("width"))) for b in bars]
    check(len(bars) >= 100, f"{len(bars)} bars")
    check(all(a[1] <= b[0] for a, b in zip(spans, spans[1:])), "bars overlap or are out of order")
    check(all(left <= a and b <= left + width + 0.01 for a, b in spans), "a bar lies outside the plot")
    check(all(top <= float(b.get("y")) and float(b.get("y")) + float(b.get("height")) <= top + height + 0.01
              for b in bars), "a bar rises out of the plot")
    marks = {int(t.text): float(t.get("y")) - 5 for t in root.find(f"{SVG}g[@id='gain-axis']").iter(SVG + "text")}
    gain_at = lambda y: (marks[0] - y) / (marks[0] - marks[255]) * 255
    region = json.loads(run("--json", "region", song, "--quarter", "2").stdout)
    middle_s = 45.0  # the region's 100 frames start at the middle of the 90 s song
    middle_bar = next(b for b, (a, z) in zip(bars, spans) if a <= x_at(middle_s + 1) <= z + 2)
    check(abs(gain_at(float(middle_bar.get("y"))) - region["region_loudness"]) < 8,
          f"the middle bar reads {gain_at(float(middle_bar.get('y'))):.1f}, the region {region['region_loudness']}")
    quiet = os.path.join(work, "quiet.mp3")
    subprocess.run(["ffmpeg", "-v", "error", "-i", song, "-af", "volume=0.05", "-c:a", "libmp3lame", "-b:a", "128k",
                    quiet], check=True)
    run("picture", quiet, "-o", os.path.join(work, "quiet.svg"))
    loud_top, quiet_top = max(bar_heights(svg_path)), max(bar_heights(os.path.join(work, "quiet.svg")))
    check(quiet_top < loud_top - 10, f"a copy 26 dB quieter has bars of {quiet_top:.1f} against {loud_top:.1f}")

    # The palette stays apart for each kind of colour blindness: CIEDE2000 of at least 20 between
    # every two band colours as each would see them (1 is a just-noticeable difference; the
    # earlier palette came to 5 for tritanopes; 20 keeps the levels apart at a glance, with room
    # for the simulation's error and for screens and print).
    legend = root.find(f"{SVG}g[@id='legend']")
    named = {t.text: hex_colour(r.get("fill")) for r, t in zip(legend.findall(SVG + "rect"), legend.findall(SVG + "text"))}
    colours = [named.get(name) for name in ("quiet", "body", "highlight")]
    check(None not in colours, f"legend: {named}")
    if None not in colours:
        for kind, matrix in MACHADO.items():
            for a, b in itertools.combinations(colours, 2):
                difference = ciede2000(seen_as(a, matrix), seen_as(b, matrix))
                check(difference >= 20, f"{kind}: {a} and {b} differ by only {difference:.1f}")

    # Rendered one pixel per unit: above the bars each band shows its legend colour.
    render(svg_path, png_path)
    w, h, pixels = read_png(png_path)
    check(w == 960, f"rendered {w}x{h}")
    for band in bands:
        x = int(float(band.get("x")) + float(band.get("width")) / 2)
        level = ("quiet", "body", "highlight").index(band.get("class"))
        check(pixels[int(top) + 4][x] == colours[level], f"pixel {x} is {pixels[int(top) + 4][x]}, not {band.get('class')}")

    # A name of 200 characters is cut to fit its room: drawn alone, its ink ends before that of
    # the figure and the length, which end inside the picture; the title element keeps it whole.
    for long_name in ("W" * 196 + ".mp3", "Mm" * 60 + " " + "i" * 75 + ".mp3"):
        link = os.path.join(work, long_name)
        os.symlink(song, link)
        long_svg = os.path.join(work, "long.svg")
        check(run("picture", link, "-o", long_svg).returncode == 0, f"picture of a {len(long_name)}-character name")
        long_root = ET.parse(long_svg).getroot()
        check(long_root.find(SVG + "title").text.startswith(long_name + ": loudness"), "the title element cuts the name")
        shown_name = next(t.text for t in long_root.iter(SVG + "text") if t.get("id") == "name")
        check(shown_name.endswith("\u2026") and len(shown_name) < len(long_name), f"the title line shows {shown_name!r}")
        render(long_svg, os.path.join(work, "name.png"), keep={"name"})
        render(long_svg, os.path.join(work, "facts.png"), keep={"facts"})
        name_ink = ink_columns(os.path.join(work, "name.png"), 0, int(top))
        facts_ink = ink_columns(os.path.join(work, "facts.png"), 0, int(top))
        check(name_ink and facts_ink and max(name_ink) < min(facts_ink) and max(facts_ink) < 960,
              f"the name's ink reaches {max(name_ink, default=0)}, the facts' starts at {min(facts_ink, default=0)}")
        os.unlink(link)

    # File names are bytes: each that is not valid text shows as U+FFFD, in an SVG that a strict
    # XML parser and rsvg-convert both take.
    R = "\ufffd"
    for bad, shown in ((b"\xed\xa0\x80", R * 3), (b"\xe0\x80\xaf", R * 3), (b"\xf0\x80\x80\xaf", R * 4),
                       (b"\xc0\xaf", R * 2), (b"\xc1\xbf", R * 2), (b"\xf4\x90\x80\x80", R * 4),
                       (b"\xef\xbf\xbe", R * 3), (b"\xef\xbf\xbf", R * 3), (b"\x01", R), (b"\x1b[0m", R + "[0m"),
                       (b"\xff", R), (b"cut \xe2\x99", "cut " + R * 2), (b"caf\xc3\xa9", "caf\u00e9")):
        link = os.path.join(work.encode(), b"name " + bad + b" & <x>.mp3")
        os.symlink(os.path.abspath(song), link)
        out = os.path.join(work, "bad.svg")
        result = run("picture", link, "-o", out)
        check(result.returncode == 0, f"picture of {link!r}: status {result.returncode}, {result.stderr!r}")
        try:
            named = ET.parse(out).getroot().find(SVG + "title").text
            check(named.startswith(f"name {shown} & <x>.mp3: loudness"), f"{bad!r} is shown as {named!r}")
        except ET.ParseError as error:
            check(False, f"the picture of {link!r} is not well-formed XML: {error}")
        rendered = subprocess.run(["rsvg-convert", "-o", os.path.join(work, "bad.png"), out],
                                  capture_output=True)
        check(rendered.returncode == 0, f"rsvg-convert refuses the picture of {link!r}: {rendered.stderr!r}")
        os.unlink(link)

    # Failures: a file without a section map, and an output that would overwrite the song.
    result = run("picture", os.path.join(fixtures, "sine30_stereo_16.flac"), "-o", os.path.join(work, "c.svg"))
    check(result.returncode == 1 and b"no section map" in result.stderr and not os.path.exists(
        os.path.join(work, "c.svg")), f"a FLAC file: status {result.returncode}, {result.stderr!r}")
    copy = os.path.join(work, "song.mp3")
    open(copy, "wb").write(open(song, "rb").read())
    result = run("picture", copy, "-o", copy)
    check(result.returncode == 2 and open(copy, "rb").read() == open(song, "rb").read(),
          "picture -o onto the song itself")

print(f"{'failed' if failures else 'passed'}: {len(failures)} failures")
sys.exit(1 if failures else 0)
