"""Tags songs of every format with random damage in their first bytes (and some cut short)
through the tag writer's driver, and counts what became of them: a song reported written must
decode as it did before, any other must be byte for byte as it was, and no copy may be left.
A soak of the writer's guarantees, too long for a test.
Usage: tag_mutations.py GAIN_TAG_DRIVER WORK_DIR [MUTATIONS] [SEED]"""

import hashlib
import os
import random
import shutil
import subprocess
import sys

SEEDS = [
    ("s.aiff", "pcm_s16be", ["-c:a", "pcm_s16be"]),
    ("s.wav", "pcm_s16le", ["-c:a", "pcm_s16le", "-map_metadata", "-1"]),
    ("s.mp3", "mp3float", ["-c:a", "libmp3lame", "-metadata", "title=T"]),
    ("s.flac", "flac", ["-c:a", "flac"]),
    ("s.m4a", "aac", ["-c:a", "aac"]),
    ("s.wma", "wmav2", ["-c:a", "wmav2"]),
    ("s.ogg", "vorbis", ["-c:a", "libvorbis"]),
    ("s.opus", "opus", ["-c:a", "libopus"]),
]


def decoded(path):
    run = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:a", "-f", "md5", "-"],
                         capture_output=True, text=True, check=False)
    return run.stdout.strip() if run.returncode == 0 else "no audio"


def main():
    driver, work = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 400
    rng = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 7)
    os.makedirs(work, exist_ok=True)
    seeds = {}
    for name, codec, options in SEEDS:
        path = os.path.join(work, "seed-" + name)
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=2",
                        "-ac", "2", *options, path], check=True)
        with open(path, "rb") as song:
            seeds[name] = (codec, song.read())
    outcomes, faults = {}, 0
    for k in range(count):
        name = rng.choice(sorted(seeds))
        codec, original = seeds[name]
        damaged = bytearray(original)
        if rng.random() < 0.4:
            del damaged[len(damaged) - 1 - rng.randrange(len(damaged) // 3):]
        for _ in range(rng.randint(1, 3)):
            damaged[rng.randrange(min(len(damaged), 600))] ^= rng.randint(1, 255)
        folder = os.path.join(work, "song-%d" % k)
        os.makedirs(folder)
        path = os.path.join(folder, name)
        with open(path, "wb") as song:
            song.write(damaged)
        before = decoded(path)
        line = subprocess.run([driver, "-9.5", "0.9", "--", codec, path], capture_output=True,
                              text=True, check=False).stdout
        outcome = line.split("\t")[0] or "no answer"
        outcomes[outcome] = outcomes.get(outcome, 0) + 1
        with open(path, "rb") as song:
            after = song.read()
        if outcome == "written" and decoded(path) != before:
            faults += 1
            print("written, but decodes differently:", line.strip())
        if outcome != "written" and after != bytes(damaged):
            faults += 1
            print("not written, but changed:", line.strip())
        if os.listdir(folder) != [name]:
            faults += 1
            print("left beside it:", os.listdir(folder))
        shutil.rmtree(folder)
    print("%d damaged songs of %d formats: %s; faults: %d" % (
        count, len(SEEDS), ", ".join("%d %s" % (n, o) for o, n in sorted(outcomes.items())),
        faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
