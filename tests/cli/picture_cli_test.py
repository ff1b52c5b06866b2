#!/usr/bin/env python3
"""The tool's picture of a song: a well-formed SVG with its title and description, the same bytes
every time, and, rendered to PNG by rsvg-convert, bands where the section map's own times fall on
the picture's time axis, bars in dB below the song's loudest (or, with --full-scale, on the frame
gain's full scale), a palette that colour-blind readers can tell apart and a quiet band that
stands out from the page, print-sized text, a long name cut to fit, any byte string as a name,
and the last time label of a 2-hour song inside the picture. Then the loudness picture
(--loudness): its curves, lines, band and marks where the gain measurement puts them.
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

from checks import check, report_checks

amplora, fixtures = sys.argv[1], sys.argv[2]
song = os.path.abspath(os.path.join(fixtures, "song90_cbr128.mp3"))  # levels change at 15, 45, 70 s
SVG = "{http://www.w3.org/2000/svg}"


def run(*args):
    return subprocess.run([amplora, *args], capture_output=True, timeout=60)


def read_png(path):
    """Width, height and rows of RGB pixels of a PNG (its alpha dropped), decoded by FFmpeg: a
    decoder in Python took two thirds of this test's time."""
    header = open(path, "rb").read(24)
    assert header[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    width, height = struct.unpack(">II", header[16:24])
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgba", "-"],
                         capture_output=True, check=True).stdout
    stride = width * 4
    assert len(raw) == stride * height, (len(raw), width, height)
    rows = [[tuple(raw[y * stride + x:y * stride + x + 3]) for x in range(0, stride, 4)] for y in range(height)]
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


def scale_marks(root):
    """The bars' scale: {mark's value: y of its tick}, the value a number ("255") or dB ("−12 dB")."""
    marks = {}
    for text in root.find(f"{SVG}g[@id='gain-axis']").iter(SVG + "text"):
        marks[float(text.text.replace("\u2212", "-").replace(" dB", ""))] = float(text.get("y")) - 5
    return marks


def reading(marks, y):
    """The value a height `y` reads on a linear scale of marks."""
    (v0, y0), (v1, y1) = min(marks.items()), max(marks.items())
    return v0 + (y0 - y) / (y0 - y1) * (v1 - v0)


def bar_tops(root):
    return [float(b.get("y")) for b in root.find(f"{SVG}g[@id='bars']").findall(SVG + "rect")]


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
    check(title is not None and title.text.startswith("song90_cbr128.mp3: loudness figure %d/268" % figure),
          f"title: {title is not None and title.text!r}")
    heading = " ".join(t.text for t in root.iter(SVG + "text"))
    check("song90_cbr128.mp3" in heading and "figure %d/268" % figure in heading and "1:30" in heading,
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
    sections = json.loads(run("sections", "--json", song).stdout)["sections"]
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

    # The bars stand inside the plot, left to right without overlap. With --full-scale they are on
    # the gain's own scale: the bar over the middle of the song reads, on the gain axis, the mean
    # gain the region command gives there, and a copy 26 dB quieter draws lower bars.
    plot = next(r for r in root.iter(SVG + "rect") if r.get("id") == "plot")
    left, top, width, height = (float(plot.get(k)) for k in ("x", "y", "width", "height"))
    bars = root.find(f"{SVG}g[@id='bars']").findall(SVG + "rect")
    spans = [(float(b.get("x")), float(b.get("x")) + float(b.get("width"))) for b in bars]
    check(len(bars) >= 100, f"{len(bars)} bars")
    check(all(a[1] <= b[0] for a, b in zip(spans, spans[1:])), "bars overlap or are out of order")
    check(all(left <= a and b <= left + width + 0.01 for a, b in spans), "a bar lies outside the plot")
    check(all(top <= float(b.get("y")) and float(b.get("y")) + float(b.get("height")) <= top + height + 0.01
              for b in bars), "a bar rises out of the plot")
    full_path = os.path.join(work, "full.svg")
    check(run("picture", "--full-scale", song, "-o", full_path).returncode == 0, "picture --full-scale")
    full_root = ET.parse(full_path).getroot()
    full_marks = scale_marks(full_root)
    check(sorted(full_marks) == [0, 128, 255], f"the full scale's marks: {sorted(full_marks)}")
    gains = [reading(full_marks, y) for y in bar_tops(full_root)]
    region = json.loads(run("region", "--json", song, "--quarter", "2").stdout)
    middle_s = 45.0  # the region's 100 frames start at the middle of the 90 s song
    middle = next(k for k, (a, z) in enumerate(spans) if a <= x_at(middle_s + 1) <= z + 2)
    check(abs(gains[middle] - region["region_loudness"]) < 8,
          f"the middle bar reads {gains[middle]:.1f}, the region {region['region_loudness']}")
    quiet = os.path.join(work, "quiet.mp3")
    subprocess.run(["ffmpeg", "-v", "error", "-i", song, "-af", "volume=0.05", "-c:a", "libmp3lame", "-b:a", "128k",
                    quiet], check=True)
    quiet_full, quiet_own = os.path.join(work, "quiet-full.svg"), os.path.join(work, "quiet.svg")
    run("picture", "--full-scale", quiet, "-o", quiet_full)
    run("picture", quiet, "-o", quiet_own)
    loud_top, quiet_top = max(bar_heights(full_path)), max(bar_heights(quiet_full))
    check(quiet_top < loud_top - 10, f"on the full scale a copy 26 dB quieter has bars of {quiet_top:.1f} against {loud_top:.1f}")

    # By default each bar reads, in dB, 1.5 dB a gain step below the loudest bar, down to the
    # scale's floor, which holds the song's swing; the title line gives that swing. A quieter copy
    # reaches the same top: the scale is the song's own.
    own_marks = scale_marks(root)
    check(max(own_marks) == 0 and min(own_marks) < 0, f"the own scale's marks: {sorted(own_marks)}")
    swing = 1.5 * (max(gains) - min(gains))
    floor_db = min(own_marks)
    for k, y in enumerate(bar_tops(root)):
        expected = max(1.5 * (gains[k] - max(gains)), floor_db)
        if abs(reading(own_marks, y) - expected) > 0.5:
            check(False, f"bar {k} reads {reading(own_marks, y):.2f} dB, its gain says {expected:.2f} dB")
            break
    facts = next(t.text for t in root.iter(SVG + "text") if t.get("id") == "facts")
    check(f"swing {swing:.1f} dB" in facts.replace("\u2212", "-"), f"the swing of {swing:.1f} dB: {facts!r}")
    check(-floor_db >= min(swing, 72) - 0.01, f"a floor of {floor_db} dB for a swing of {swing:.1f} dB")
    check(abs(max(bar_heights(quiet_own)) - max(bar_heights(svg_path))) < 0.01,
          "a quieter copy's loudest bar does not reach the top of its own scale")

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
        # The quiet band against the white page (the earlier #f4f4f4 came to 3).
        for kind, matrix in [("normal vision", ((1, 0, 0), (0, 1, 0), (0, 0, 1)))] + list(MACHADO.items()):
            difference = ciede2000(seen_as(colours[0], matrix), seen_as((255, 255, 255), matrix))
            check(difference >= 8, f"{kind}: the quiet band differs from the page by only {difference:.1f}")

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

    # File names are bytes: each run of them that is not valid text shows as one U+FFFD, and so
    # does each character XML forbids, in an SVG that a strict XML parser and rsvg-convert both
    # take.
    R = "\ufffd"
    for bad, shown in ((b"\xed\xa0\x80", R * 3), (b"\xe0\x80\xaf", R * 3), (b"\xf0\x80\x80\xaf", R * 4),
                       (b"\xc0\xaf", R * 2), (b"\xc1\xbf", R * 2), (b"\xf4\x90\x80\x80", R * 4),
                       (b"\xef\xbf\xbe", R), (b"\xef\xbf\xbf", R), (b"\x01", R), (b"\x1b[0m", R + "[0m"),
                       (b"\xff", R), (b"cut \xe2\x99", "cut " + R), (b"caf\xc3\xa9", "caf\u00e9")):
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

    # A 2-hour song (one 10 s MP3 repeated): its last time label, 2:00:00 at the right end of the
    # axis, is drawn whole inside the picture.
    ten = os.path.join(work, "ten.mp3")
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=f=440:d=10:sample_rate=16000", "-ac", "1",
                    "-c:a", "libmp3lame", "-b:a", "8k", "-write_xing", "0", "-id3v2_version", "0", ten], check=True)
    long_song = os.path.join(work, "two hours.mp3")
    open(long_song, "wb").write(open(ten, "rb").read() * 720)
    long_svg = os.path.join(work, "two-hours.svg")
    check(run("picture", long_song, "-o", long_svg).returncode == 0, "picture of a 2-hour song")
    labels = list(ET.parse(long_svg).getroot().find(f"{SVG}g[@id='time-axis']").iter(SVG + "text"))
    check(labels and labels[-1].text == "2:00:00", f"the last label: {labels[-1].text if labels else None!r}")
    if labels:
        labels[-1].set("id", "last-label")
        tree = ET.parse(long_svg)
        for text in tree.getroot().find(f"{SVG}g[@id='time-axis']").iter(SVG + "text"):
            text.set("id", "last-label" if text.text == "2:00:00" else "")
        tree.write(long_svg)
        render(long_svg, os.path.join(work, "label.png"), keep={"last-label"})
        ink = ink_columns(os.path.join(work, "label.png"), 297, 320)
        check(ink and max(ink) < 958 and min(ink) > 800, f"the label 2:00:00 spans columns {min(ink, default=0)} to {max(ink, default=0)}")

    # Failures: a file without a section map, and an output that would overwrite the song.
    result = run("picture", os.path.join(fixtures, "sine30_stereo_16.flac"), "-o", os.path.join(work, "c.svg"))
    check(result.returncode == 1 and b"not an MP3 file" in result.stderr and not os.path.exists(
        os.path.join(work, "c.svg")), f"a FLAC file: status {result.returncode}, {result.stderr!r}")
    copy = os.path.join(work, "song.mp3")
    open(copy, "wb").write(open(song, "rb").read())
    result = run("picture", copy, "-o", copy)
    check(result.returncode == 2 and open(copy, "rb").read() == open(song, "rb").read(),
          "picture -o onto the song itself")


def lufs_marks(root):
    return {float(t.text.replace("\u2212", "-").replace(" LUFS", "")): float(t.get("y")) - 5
            for t in root.find(f"{SVG}g[@id='lufs-axis']").iter(SVG + "text")}


def time_marks(root):
    ticks = []
    for t in root.find(f"{SVG}g[@id='time-axis']").iter(SVG + "text"):
        parts = [int(p) for p in t.text.split(":")]
        ticks.append((parts[-1] + 60 * parts[-2] + (3600 * parts[0] if len(parts) == 3 else 0), float(t.get("x"))))
    return ticks


def polyline(root, name):
    line = next(e for e in root.iter(SVG + "polyline") if e.get("id") == name)
    return [tuple(map(float, p.split(","))) for p in line.get("points").split()]


# The loudness picture: where its lines, band, curve and marks fall on its own axes, against the
# figures `gain` reports for the same song (a separate measurement) and the signal's own levels.
with tempfile.TemporaryDirectory() as work:
    peaky = os.path.join(work, "peaky.flac")  # 0.1 of full scale, 0.99 from 20 s to 25 s, 0.1 to 40 s
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                    "aevalsrc=if(between(t\\,20\\,25)\\,0.99\\,0.1)*sin(2*PI*997*t):s=44100:d=40",
                    "-c:a", "flac", peaky], check=True)
    for name, path, target in (("song90_cbr128.mp3", song, -18.0), ("peaky.flac", peaky, -23.0)):
        svg_path = os.path.join(work, name + ".svg")
        result = run("picture", "--loudness", "--target", str(target), path, "-o", svg_path)
        check(result.returncode == 0, f"picture --loudness {name}: status {result.returncode}, {result.stderr!r}")
        if result.returncode != 0:
            continue
        again = os.path.join(work, "again.svg")
        run("picture", "--loudness", "--target", str(target), path, "-o", again)
        check(open(svg_path, "rb").read() == open(again, "rb").read(), f"two loudness pictures of {name} differ")
        figures = json.loads(run("gain", "-q", "--jsonl", "--target", str(target), path).stdout)
        root = ET.parse(svg_path).getroot()
        marks = lufs_marks(root)
        lufs_at = lambda y: reading(marks, y)
        line_y = lambda name: float(next(e for e in root.iter(SVG + "line") if e.get("id") == name).get("y1"))
        check(abs(lufs_at(line_y("integrated")) - figures["loudness_lufs"]) < 0.05,
              f"{name}: the integrated line reads {lufs_at(line_y('integrated')):.2f}, gain says {figures['loudness_lufs']}")
        check(abs(lufs_at(line_y("target")) - target) < 0.05, f"{name}: the target line reads {lufs_at(line_y('target')):.2f}")
        gain_text = " ".join(t.text for t in root.find(f"{SVG}g[@id='gain']").iter(SVG + "text"))
        check(f"{figures['gain_db']:+.2f} dB".replace("-", "\u2212") in gain_text, f"{name}: gain {gain_text!r}, not {figures['gain_db']}")
        band = next(e for e in root.iter(SVG + "rect") if e.get("id") == "range")
        band_lu = lufs_at(float(band.get("y"))) - lufs_at(float(band.get("y")) + float(band.get("height")))
        check(abs(band_lu - figures["range_lu"]) < 0.1, f"{name}: the range band spans {band_lu:.2f} LU, gain says {figures['range_lu']}")
        check(all(t.get("font-size") is None or float(t.get("font-size")) >= 16 for t in root.iter(SVG + "text")),
              f"{name}: a text under 8 pt")
        # The short-term curve where the signal is steady: the levels' ratio in LU.
        (t0, x0), (t1, x1) = time_marks(root)[0], time_marks(root)[-1]
        x_at = lambda seconds: x0 + (seconds - t0) * (x1 - x0) / (t1 - t0)
        curve = polyline(root, "short-term")
        curve_at = lambda seconds: lufs_at(min(curve, key=lambda p: abs(p[0] - x_at(seconds)))[1])
        peaks = [(float(r.get("x")), float(r.get("x")) + float(r.get("width")))
                 for r in root.find(f"{SVG}g[@id='true-peaks']").findall(SVG + "rect")]
        if name == "song90_cbr128.mp3":
            step = curve_at(60) - curve_at(35)  # amplitude 0.9 against 0.3
            check(abs(step - 20 * math.log10(3)) < 0.3, f"the short-term curve steps {step:.2f} LU from 35 s to 60 s")
            check(not peaks, f"song90 peaks at -1.34 dBTP but has marks {peaks}")
        else:
            step = curve_at(24) - curve_at(15)
            check(abs(step - 20 * math.log10(9.9)) < 0.3, f"the short-term curve steps {step:.2f} LU at 20 s")
            check(len(peaks) == 1 and abs(peaks[0][0] - x_at(20)) < 2 and abs(peaks[0][1] - x_at(25)) < 2,
                  f"the true-peak marks {peaks} are not over 20 s to 25 s ({x_at(20):.1f} to {x_at(25):.1f})")

    not_audio = os.path.join(work, "notes.mp3")
    open(not_audio, "w").write("not a song\n")
    out = os.path.join(work, "notes.svg")
    result = run("picture", "--loudness", not_audio, "-o", out)
    check(result.returncode == 1 and b"notes.mp3" in result.stderr and not os.path.exists(out),
          f"picture --loudness of a text file: status {result.returncode}, {result.stderr!r}")
    fifo = os.path.join(work, "fifo.mp3")
    os.mkfifo(fifo)  # opened for reading, it would wait for a writer forever
    result = run("picture", "--loudness", fifo, "-o", out)
    check(result.returncode == 1 and b"not a regular file" in result.stderr and not os.path.exists(out),
          f"picture --loudness of a FIFO: status {result.returncode}, {result.stderr!r}")

report_checks()
