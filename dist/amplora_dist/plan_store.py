"""A plan on disk, in the run's folder OUT:

    OUT/plan.json            the tool's command, the sentinels, the chunks and their digests
    OUT/chunks/NNNNNN.list   each chunk's songs, each ended by a NUL
    OUT/results/NNNNNN.jsonl each finished chunk's records (written whole, then renamed)
    OUT/caches/NNNNNN.jsonl  each chunk's own cache
    OUT/records.jsonl        every chunk's records in order, once all are there

A chunk is done when its result is there: a run started again on the same folder runs only
the others. Every file is written whole or not at all."""
import hashlib
import json
import os

from .atomic_file import write_atomic

PLAN_VERSION = 1


class PlanError(Exception):
    pass


def _name(index, ending):
    return f"{index:06d}{ending}"


class Plan:
    def __init__(self, folder, description):
        self.folder = os.path.abspath(folder)
        self.description = description

    @property
    def tool_words(self):
        return self.description["tool"]

    @property
    def sentinels(self):
        return [os.fsencode(s) for s in self.description["sentinels"]]

    @property
    def chunk_count(self):
        return len(self.description["chunks"])

    @property
    def song_count(self):
        return sum(chunk["songs"] for chunk in self.description["chunks"])

    def songs_of(self, index):
        with open(self.list_path(index), "rb") as stream:
            data = stream.read()
        expected = self.description["chunks"][index]
        if hashlib.sha256(data).hexdigest() != expected["sha256"]:
            raise PlanError(f"{self.list_path(index)} is not the list the plan made")
        songs = data.split(b"\0")[:-1]
        if len(songs) != expected["songs"]:
            raise PlanError(f"{self.list_path(index)} does not hold {expected['songs']} songs")
        return songs

    def list_path(self, index):
        return os.path.join(self.folder, "chunks", _name(index, ".list"))

    def result_path(self, index):
        return os.path.join(self.folder, "results", _name(index, ".jsonl"))

    def cache_path(self, index):
        return os.path.join(self.folder, "caches", _name(index, ".jsonl"))

    def records_path(self):
        return os.path.join(self.folder, "records.jsonl")

    def is_done(self, index):
        return os.path.exists(self.result_path(index))

    def pending(self):
        return [i for i in range(self.chunk_count) if not self.is_done(i)]


def _description(tool_words, sentinels, chunk_lists):
    chunks = [{"songs": len(songs), "sha256": hashlib.sha256(data).hexdigest()}
              for songs, data in chunk_lists]
    identity = hashlib.sha256(json.dumps([tool_words, sentinels, chunks]).encode())
    return {"amplora-dist": PLAN_VERSION, "id": identity.hexdigest(), "tool": tool_words,
            "sentinels": sentinels, "chunks": chunks}


def write_plan(folder, tool_words, sentinels, songs, chunks):
    """Writes the plan of `songs` cut at `chunks` into `folder`, or finds the same plan there
    already (a run started again). Another plan in the folder is refused, never replaced."""
    chunk_lists = []
    for start, end in chunks:
        part = songs[start:end]
        chunk_lists.append((part, b"".join(song + b"\0" for song in part)))
    sentinel_names = [os.fsdecode(s) for s in sentinels]
    description = _description(tool_words, sentinel_names, chunk_lists)
    existing = os.path.join(folder, "plan.json")
    if os.path.exists(existing):
        plan = load_plan(folder)
        if plan.description["id"] != description["id"]:
            raise PlanError(f"{folder} holds the plan of another list or command; "
                            "name a new folder, or remove this one to start over")
        return plan
    for part in ("chunks", "results", "caches"):
        os.makedirs(os.path.join(folder, part), exist_ok=True)
    plan = Plan(folder, description)
    for index, (_, data) in enumerate(chunk_lists):
        write_atomic(plan.list_path(index), data)
    # Last: a folder with a plan.json has every list of it.
    write_atomic(existing, (json.dumps(description, indent=1) + "\n").encode())
    return plan


def load_plan(folder):
    path = os.path.join(folder, "plan.json")
    try:
        with open(path, "rb") as stream:
            description = json.load(stream)
    except FileNotFoundError:
        raise PlanError(f"{folder} holds no plan (amplora-dist plan makes one)") from None
    except ValueError as error:
        raise PlanError(f"{path} is damaged: {error}") from None
    if description.get("amplora-dist") != PLAN_VERSION:
        raise PlanError(f"{path} is not a plan of this version of amplora-dist")
    return Plan(folder, description)
