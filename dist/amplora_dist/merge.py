"""Joins the chunks' records in the plan's order."""
import os

from .atomic_file import write_atomic


class MissingChunks(Exception):
    def __init__(self, missing):
        shown = ", ".join(str(i) for i in missing[:10]) + (", ..." if len(missing) > 10 else "")
        super().__init__(f"{len(missing)} chunks have no result yet: {shown}")
        self.missing = missing


def merged_records(plan):
    missing = plan.pending()
    if missing:
        raise MissingChunks(missing)
    parts = []
    for index in range(plan.chunk_count):
        with open(plan.result_path(index), "rb") as stream:
            parts.append(stream.read())
    return b"".join(parts)


def merge(plan, destination=None):
    """Writes every chunk's records, in order, to `destination` (the plan's records.jsonl by
    default; a binary stream is written to as it is); returns the path written, or None."""
    records = merged_records(plan)
    if destination is not None and hasattr(destination, "write"):
        destination.write(records)
        destination.flush()
        return None
    path = destination or plan.records_path()
    write_atomic(os.fspath(path), records)
    return path
