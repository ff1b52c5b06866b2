"""The tool's command and options a plan runs, and the command line of one chunk."""
import os

# Options a chunk sets itself, or that make no sense for part of a list.
_REFUSED = {
    "--json": "the chunks write JSON lines", "--csv": "the chunks write JSON lines",
    "--jsonl": "the chunks write JSON lines already",
    "-j": "each chunk runs one worker", "--jobs": "each chunk runs one worker",
    "--files-from": "the songs come from the plan", "-0": "the songs come from the plan",
    "--cache": "each chunk keeps its own cache", "--html": "a page would hold one chunk",
    "--album-of-args": "one album of every song given cannot be split into chunks",
    "--": "the songs come from the plan",
}
# gain's option under which it keeps no cache: a removal measures nothing to keep. (A chunk never
# ends inside an album, so an album run's chunk cache holds each of its albums whole.)
_NO_CACHE = {"--remove"}


class ToolArguments:
    """The command word (none for the figure, or "gain") and its options, as given after `--`."""

    def __init__(self, words):
        words = list(words)
        self.gain = bool(words) and words[0] == "gain"
        self.options = words[1:] if self.gain else words
        if words and words[0] not in ("gain", "loudness") and not words[0].startswith("-"):
            raise ValueError(f"amplora-dist runs the figure or gain, not '{words[0]}'")
        if words and words[0] == "loudness":
            self.options = words[1:]
        for option in self.options:
            name = option.split("=", 1)[0]
            if not option.startswith("-"):
                raise ValueError(f"'{option}': the songs come from the list, not the options")
            if name in _REFUSED:
                raise ValueError(f"{name} is not for amplora-dist: {_REFUSED[name]}")
            if name.startswith("-j") and not name.startswith("--"):
                raise ValueError("-j is not for amplora-dist: each chunk runs one worker")

    def words(self):
        return (["gain"] if self.gain else []) + self.options

    def _has(self, names):
        for option in self.options:
            name = option.split("=", 1)[0]
            if name in names:
                return True
            # Combined short flags: "-qa".
            if len(name) > 2 and name[0] == "-" and name[1] != "-" and any(
                    "-" + letter in names for letter in name[1:]):
                return True
        return False

    @property
    def albums(self):
        """Whether the tool measures each folder's songs as an album."""
        return self.gain and self._has({"-a", "--album"})

    @property
    def keeps_cache(self):
        return not (self.gain and self._has(_NO_CACHE))

    @property
    def kind(self):
        """Which cost per song the planner expects."""
        if not self.gain:
            return "figure"
        return "gain-fast" if self._has({"--fast"}) else "gain"


def chunk_command(tool, arguments, cache):
    """The argument list that runs one chunk: its songs come NUL-separated on standard input."""
    command = [tool] + arguments.words() + ["--files-from", "-", "-0", "--jsonl", "-j", "1"]
    if cache is not None and arguments.keeps_cache:
        command += ["--cache", cache]
    return command


def tool_environment():
    """The tool's environment: the caller's, without the malloc trim threshold that Dask's nanny
    sets for its workers (65536), under which glibc gives the tool's buffers back to the system
    after every song and faults them in again for the next (a quarter more time)."""
    environment = dict(os.environ)
    environment.pop("MALLOC_TRIM_THRESHOLD_", None)
    return environment
