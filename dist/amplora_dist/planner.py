"""Cuts a song list into chunks: contiguous runs of the list, so that the chunks' records,
joined in order, are the records of the whole list; with albums, never between two songs of
one folder, since the tool measures a folder's songs as one album."""

# Seconds of one core per song, measured on the bench songs: the figure, `gain --fast`, `gain`.
SECONDS_PER_SONG = {"figure": 0.0037, "gain-fast": 0.07, "gain": 0.48}


def folder_of(path):
    """The album a song belongs to, as the tool groups them: the path up to its last '/'."""
    slash = path.rfind(b"/")
    return path[:slash] if slash >= 0 else b"."


def songs_per_chunk(kind, chunk_seconds):
    """How many songs make `chunk_seconds` of work for a command of `kind`."""
    return max(1, round(chunk_seconds / SECONDS_PER_SONG[kind]))


def plan_chunks(paths, chunk_songs, keep_albums):
    """The chunks of `paths` as (start, end) index ranges, in order: each of `chunk_songs` songs,
    or more when an album would otherwise be cut (the last may have fewer). The same list and
    size always give the same chunks."""
    if chunk_songs < 1:
        raise ValueError("a chunk holds at least one song")
    # reach[i]: the furthest place any folder of songs 0..i extends to; a cut after song i is
    # allowed when it is i itself (no album begun so far goes on past it). Folders need not be
    # contiguous in the list: one that comes back later holds the chunk open until then.
    reach = list(range(len(paths)))
    if keep_albums:
        last_of = {}
        for i, path in enumerate(paths):
            last_of[folder_of(path)] = i
        furthest = -1
        for i, path in enumerate(paths):
            furthest = max(furthest, last_of[folder_of(path)])
            reach[i] = furthest
    chunks = []
    start = 0
    while start < len(paths):
        end = min(start + chunk_songs, len(paths))
        while end < len(paths) and reach[end - 1] >= end:
            end += 1
        chunks.append((start, end))
        start = end
    return chunks
