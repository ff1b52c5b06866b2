"""Prints, as one JSON object, the gains players apply to a song and the song's tags as mutagen
reads them: GStreamer's rgvolume in track and in album mode (its target gain, in dB; 0 when it
found none; null with --no-gstreamer), mpv in album mode (the factor it applies, in dB; null when it applies none), and
every tag, as [name, value] in the order the file holds them (ID3v2 frames as "TXXX:desc" or
"RVA2:desc", APEv2 items as "APE:key", an ID3v1 tag as "ID3v1" and its bytes in hex)."""

import json
import math
import re
import subprocess
import sys

import gi

gi.require_version("Gst", "1.0")
from gi.repository import Gst  # noqa: E402

import mutagen  # noqa: E402
import mutagen.apev2  # noqa: E402
import mutagen.id3  # noqa: E402


def rgvolume_gain(path, album):
    """The gain rgvolume sets from the song's tags, read as the last tag event passes it."""
    pipeline = Gst.parse_launch(
        "filesrc name=src ! decodebin ! audioconvert ! rgvolume name=rg album-mode=%s "
        "! fakesink name=sink" % ("true" if album else "false"))
    pipeline.get_by_name("src").set_property("location", path)
    rg = pipeline.get_by_name("rg")
    seen = []

    def on_event(pad, info):
        if info.get_event().type == Gst.EventType.TAG:
            seen.append(rg.get_property("target-gain"))
        return Gst.PadProbeReturn.OK

    pipeline.get_by_name("sink").get_static_pad("sink").add_probe(
        Gst.PadProbeType.EVENT_DOWNSTREAM, on_event)
    pipeline.set_state(Gst.State.PLAYING)
    message = pipeline.get_bus().timed_pop_filtered(
        20 * Gst.SECOND, Gst.MessageType.EOS | Gst.MessageType.ERROR)
    pipeline.set_state(Gst.State.NULL)
    if message is None or message.type != Gst.MessageType.EOS:
        raise RuntimeError("GStreamer could not play " + path)
    return round(seen[-1], 2) if seen else 0.0


def mpv_gain(path):
    """The gain mpv applies in album mode, clipping prevention off, from its -v log."""
    log = subprocess.run(
        ["mpv", "--no-config", "--ao=null", "--vo=null", "--replaygain=album",
         "--replaygain-clip=yes", "--end=0.05", "-v", path],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=60).stdout
    applied = re.findall(r"Applying replay-gain: ([0-9.eE+-]+)", log)
    if not applied:
        return None
    return round(20 * math.log10(float(applied[-1])), 2)


def text_of(value):
    if isinstance(value, list):
        return "/".join(text_of(v) for v in value)
    if isinstance(value, bytes):
        return value.decode("utf-8", "replace")
    return str(value)


def tags_of(path):
    tags = []
    try:
        # The ID3v2 tag alone: mutagen would fill it up from an ID3v1 tag.
        id3 = mutagen.id3.ID3(path, load_v1=False)
        for frame in id3.values():
            if frame.FrameID == "TXXX":
                tags.append(["TXXX:" + frame.desc, text_of(frame.text)])
            elif frame.FrameID == "RVA2":
                tags.append(["RVA2:" + frame.desc, "%.2f" % frame.gain])
            else:
                tags.append([frame.FrameID, str(frame)])
    except mutagen.id3.ID3NoHeaderError:
        pass
    except mutagen.MutagenError:
        pass
    if path.endswith(".mp3"):
        with open(path, "rb") as song:
            song.seek(-128, 2)
            id3v1 = song.read(128)
        if id3v1.startswith(b"TAG"):
            tags.append(["ID3v1", id3v1.hex()])
        try:
            for key, value in mutagen.apev2.APEv2(path).items():
                tags.append(["APE:" + key, str(value)])
        except mutagen.apev2.APENoHeaderError:
            pass
        return tags
    song = mutagen.File(path)
    if song is not None and song.tags is not None and not tags:
        # Vorbis comments are a list of (name, value) in file order, names as stored.
        items = list.__iter__(song.tags) if isinstance(song.tags, list) else song.tags.items()
        for key, value in items:
            tags.append([key, text_of(value)])
    return tags


def main():
    Gst.init(None)
    path = sys.argv[1]
    # GStreamer here decodes no AAC or WMA: --no-gstreamer leaves it out.
    with_gstreamer = "--no-gstreamer" not in sys.argv[2:]
    print(json.dumps({
        "gst_track": rgvolume_gain(path, False) if with_gstreamer else None,
        "gst_album": rgvolume_gain(path, True) if with_gstreamer else None,
        "mpv_album": mpv_gain(path),
        "tags": tags_of(path),
    }))


if __name__ == "__main__":
    main()
