"""amplora-dist: plan, run, merge.

  amplora-dist plan  [PLAN OPTIONS] LIST OUT [-- TOOL COMMAND]
  amplora-dist run   (--scheduler ADDRESS | --local N) [PLAN OPTIONS] LIST OUT [-- TOOL COMMAND]
  amplora-dist pending OUT             the chunks without a result, one number a line
  amplora-dist chunk OUT INDEX...      runs chunks here, with the tool alone (a batch engine)
  amplora-dist merge OUT [-o FILE]     every chunk's records in order (OUT/records.jsonl)

LIST is a file of paths (one a line, or NUL-ended with -0; - reads standard input) or a folder.
TOOL COMMAND is what follows `amplora`: nothing for the figure, `gain --fast -a`, ...
"""
import argparse
import json
import os
import shutil
import sys

from . import chunk_runner, planner, song_list
from .atomic_file import write_atomic
from .merge import MissingChunks, merge
from .plan_store import PlanError, load_plan, write_plan
from .progress import Progress
from .tool_command import ToolArguments

# A chunk that this host cannot run: a batch engine should run it elsewhere (EX_TEMPFAIL).
EXIT_HOST_CANNOT_SEE = 75


def _tool_path(given):
    tool = given or shutil.which("amplora")
    if not tool:
        raise PlanError("no amplora program on the PATH: name it with --amplora")
    return os.path.abspath(tool)


def _plan_options(parser):
    parser.add_argument("list", metavar="LIST", help="a file of paths, - for standard input, "
                        "or a folder")
    parser.add_argument("out", metavar="OUT", help="the run's folder: plan, results, caches")
    parser.add_argument("-0", dest="nul", action="store_true", help="LIST's paths end with NUL")
    size = parser.add_mutually_exclusive_group()
    size.add_argument("--chunk-seconds", type=float, default=30.0,
                      help="expected work per chunk, in seconds of one core (30)")
    size.add_argument("--chunk-songs", type=int, help="songs per chunk, in place of a time")
    parser.add_argument("--sentinel", action="append", default=[], metavar="PATH",
                        help="a file every worker must see before it takes a chunk (repeat "
                        "for each mount); the list's first song by default")


def _make_plan(options, tool_words):
    arguments = ToolArguments(tool_words)
    cwd = os.fsencode(os.getcwd())
    if options.list != "-" and os.path.isdir(options.list):
        given = [os.fsencode(options.list)]
    else:
        given = song_list.read_list(sys.stdin.buffer if options.list == "-" else options.list,
                                    options.nul)
    songs = song_list.expand([song_list.absolute(p, cwd) for p in given], arguments.gain)
    if not songs:
        raise PlanError("the list holds no song")
    size = options.chunk_songs or planner.songs_per_chunk(arguments.kind, options.chunk_seconds)
    if size < 1:
        raise PlanError("--chunk-songs must be 1 or more")
    chunks = planner.plan_chunks(songs, size, arguments.albums)
    sentinels = [song_list.absolute(os.fsencode(s), cwd) for s in options.sentinel] or songs[:1]
    return write_plan(options.out, arguments.words(), sentinels, songs, chunks)


def _split_tool_words(argv):
    if "--" in argv:
        at = argv.index("--")
        return argv[:at], argv[at + 1:]
    return argv, []


def _command_plan(options, tool_words):
    plan = _make_plan(options, tool_words)
    print(f"amplora-dist: {plan.song_count} songs in {plan.chunk_count} chunks, "
          f"{len(plan.pending())} to run, in {plan.folder}", file=sys.stderr)
    return 0


def _status(records_path):
    """0 when every song of the whole run has its figures, else 1, as the tool's own status."""
    with open(records_path, "rb") as records:
        for line in records:
            if json.loads(line)["status"] != "ok":
                return 1
    return 0


def _command_run(options, tool_words):
    from . import dask_driver  # Dask only where it runs
    import distributed

    plan = _make_plan(options, tool_words)
    tool = _tool_path(options.amplora)
    progress = Progress(plan)
    try:
        if options.local:
            with distributed.LocalCluster(n_workers=options.local, threads_per_worker=1,
                                          processes=True, host="127.0.0.1",
                                          dashboard_address=None) as cluster, \
                    distributed.Client(cluster) as client:
                dask_driver.run_plan(client, plan, tool, options.retries, progress)
        else:
            with distributed.Client(options.scheduler) as client:
                dask_driver.run_plan(client, plan, tool, options.retries, progress)
    except (dask_driver.RunStopped, OSError) as error:
        # OSError: the scheduler is gone (Dask's lost connections and time-outs are ones).
        progress.summary()
        progress.say(f"stopped: {error}; the chunks done are kept: run again to go on")
        return 1
    progress.summary()
    progress.say(f"records in {plan.records_path()}")
    return _status(plan.records_path())


def _command_pending(options, _):
    plan = load_plan(options.out)
    for index in plan.pending():
        print(index)
    return 0


def _command_chunk(options, _):
    plan = load_plan(options.out)
    tool = _tool_path(options.amplora)
    arguments = ToolArguments(plan.tool_words)
    status = 0
    for index in options.index:
        if not 0 <= index < plan.chunk_count:
            raise PlanError(f"the plan has chunks 0 to {plan.chunk_count - 1}, not {index}")
        if plan.is_done(index):
            continue
        outcome = chunk_runner.run_chunk(tool, arguments, plan.songs_of(index),
                                         plan.cache_path(index), plan.sentinels)
        if outcome["kind"] == "host":
            print(f"amplora-dist: chunk {index}: {outcome['reason']}", file=sys.stderr)
            return EXIT_HOST_CANNOT_SEE
        write_atomic(plan.result_path(index), outcome["records"])
        if outcome["no_figure"] or outcome["failed"]:
            status = 1
    return status


def _command_merge(options, _):
    plan = load_plan(options.out)
    if options.output == "-":
        merge(plan, sys.stdout.buffer)
    else:
        merge(plan, options.output)
    return 0


def _parser():
    parser = argparse.ArgumentParser(prog="amplora-dist", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    plan = commands.add_parser("plan", help="cut a list into chunks")
    _plan_options(plan)
    plan.set_defaults(run=_command_plan)
    run = commands.add_parser("run", help="plan (or go on with a plan) and run it on Dask")
    _plan_options(run)
    where = run.add_mutually_exclusive_group(required=True)
    where.add_argument("--scheduler", metavar="ADDRESS", help="a running dask-scheduler")
    where.add_argument("--local", type=int, metavar="N",
                       help="start N single-thread workers on this machine")
    run.add_argument("--retries", type=int, default=3,
                     help="runs of a chunk after the first, when its worker dies (3)")
    run.add_argument("--amplora", metavar="PATH", help="the tool, the same path on every worker")
    run.set_defaults(run=_command_run)
    pending = commands.add_parser("pending", help="the chunks without a result")
    pending.add_argument("out", metavar="OUT")
    pending.set_defaults(run=_command_pending)
    chunk = commands.add_parser("chunk", help="run chunks here, without Dask")
    chunk.add_argument("out", metavar="OUT")
    chunk.add_argument("index", metavar="INDEX", type=int, nargs="+")
    chunk.add_argument("--amplora", metavar="PATH", help="the tool (amplora on the PATH)")
    chunk.set_defaults(run=_command_chunk)
    merged = commands.add_parser("merge", help="every chunk's records, in order")
    merged.add_argument("out", metavar="OUT")
    merged.add_argument("-o", dest="output", metavar="FILE",
                        help="where (OUT/records.jsonl; - for standard output)")
    merged.set_defaults(run=_command_merge)
    return parser


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    own, tool_words = _split_tool_words(argv)
    options = _parser().parse_args(own)
    if tool_words and options.command not in ("plan", "run"):
        print(f"amplora-dist: {options.command} takes no tool command", file=sys.stderr)
        return 2
    try:
        return options.run(options, tool_words)
    except (PlanError, MissingChunks, chunk_runner.ChunkFailed, ValueError, OSError) as error:
        print(f"amplora-dist: {error}", file=sys.stderr)
        return 2 if isinstance(error, (PlanError, ValueError)) else 1
