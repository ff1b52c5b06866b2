"""The songs of a run: a list of paths (or folders), made absolute and expanded as the tool's
own walk expands a folder, so that the chunks hold exactly the files one run would analyse, in
its order. Paths are bytes throughout: a name need not be UTF-8."""
import os
import stat

# The endings each command takes from a folder, as the tool decides them.
_FIGURE_ENDINGS = (b"mp3", b"aac", b"lac", b"wma")  # the library's last three characters
_GAIN_ENDINGS = {b"mp3", b"aac", b"m4a", b"mp4", b"m4b", b"flac", b"ogg", b"oga", b"opus",
                 b"wma", b"asf", b"wav", b"aif", b"aiff", b"aifc"}


def is_song(path, gain):
    """Whether a folder scan of the command takes the file `path` (bytes)."""
    if gain:
        dot = max(path.rfind(b"."), path.rfind(b"/"))
        return dot >= 0 and path[dot:dot + 1] == b"." and path[dot + 1:].lower() in _GAIN_ENDINGS
    return len(path) >= 4 and path[-3:].lower() in _FIGURE_ENDINGS


def read_list(source, nul):
    """The paths of a list file (or of a binary stream), one a line or each ended by a NUL."""
    if hasattr(source, "read"):
        data = source.read()
    else:
        with open(source, "rb") as stream:
            data = stream.read()
    separator = b"\0" if nul else b"\n"
    return [entry for entry in data.split(separator) if entry]


def absolute(path, cwd):
    """`path` named from the root: workers started in another folder see the same file. It is
    joined to `cwd` and not normalised, so that `..` and links mean what they meant here."""
    return path if path.startswith(b"/") else cwd.rstrip(b"/") + b"/" + path


def expand(paths, gain):
    """Each path as the tool takes an argument: a folder becomes its songs in the walk's order,
    anything else stays as it is (the tool reports a missing file or one it does not take)."""
    songs = []
    for path in paths:
        try:
            is_folder = stat.S_ISDIR(os.stat(path).st_mode)
        except OSError:
            is_folder = False
        if is_folder:
            _walk(path, gain, songs)
        else:
            songs.append(path)
    return songs


def _walk(folder, gain, songs):
    # Entries in byte order of their names, each folder expanded where its name falls, links
    # never followed. A folder that cannot be listed is kept as an argument: the tool's record
    # of it is the one its walk gives.
    try:
        names = sorted(os.listdir(folder))
    except OSError:
        songs.append(folder)
        return
    for name in names:
        path = folder + name if folder.endswith(b"/") else folder + b"/" + name
        try:
            mode = os.lstat(path).st_mode
        except OSError:
            songs.append(path)
            continue
        if stat.S_ISDIR(mode):
            _walk(path, gain, songs)
        elif stat.S_ISREG(mode) and is_song(path, gain):
            songs.append(path)
