#!/usr/bin/env python3
"""What a cold-cache scan reads from the disk beside what its analyses ask for.

A copy of the songs goes into WORK_DIR, which must be on a block device (overlay and tmpfs
report no disk reads). For the figure scan, the gain scan and the sampled gain scan, each run
with the tool's read advice and without it (NO_ADVICE_SHIM preloaded: every posix_fadvise call
does nothing), in one run of this bench:
  - the page cache of every copied song is emptied (POSIX_FADV_DONTNEED after a sync);
  - disk bytes: the block reads of the tool and every worker it waited for (getrusage's
    ru_inblock, the read_bytes of /proc/PID/io, summed over the children);
  - per kind of file, the bytes of each song the page cache holds after the run (fincore): what
    came off the disk for that song;
  - asked bytes, from one strace of each scan: the sum of what each read and pread of a song
    returned, and the distinct pages those reads cover (bytes read twice count once there).
Usage: cold_cache_reads.py AMPLORA NO_ADVICE_SHIM WORK_DIR SONG_DIR... [--jobs N] [--runs R]
"""
import argparse
import collections
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SONG_ENDINGS = ('.mp3', '.aac', '.flac', '.wma', '.m4a', '.ogg', '.opus', '.wav', '.aiff')
PAGE = os.sysconf('SC_PAGE_SIZE')
SCANS = [('figure', []), ('gain', ['gain']), ('gain --fast', ['gain', '--fast'])]


def copy_corpus(song_dirs, corpus):
    shutil.rmtree(corpus, ignore_errors=True)
    os.makedirs(corpus)
    for index, folder in enumerate(song_dirs):
        for root, _, names in os.walk(folder):
            for name in sorted(names):
                # The bench songs' masters are what the songs were encoded from, not songs.
                if name.startswith('master_') or not name.lower().endswith(SONG_ENDINGS):
                    continue
                relative = os.path.relpath(os.path.join(root, name), folder)
                shutil.copyfile(os.path.join(root, name),
                                os.path.join(corpus, f'{index}_' + relative.replace(os.sep, '_')))
    return sorted(os.path.join(corpus, name) for name in os.listdir(corpus))


def evict(files):
    os.sync()
    for path in files:
        fd = os.open(path, os.O_RDONLY)
        try:
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        finally:
            os.close(fd)


def run_cold(command, files, env):
    """Disk bytes and wall seconds of one run of `command` on an emptied page cache."""
    evict(files)
    start = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    _, _, usage = os.wait4(child.pid, 0)
    return usage.ru_inblock * 512, time.monotonic() - start


def resident_bytes(files):
    """Bytes of each file in the page cache, by fincore; {} where fincore is missing."""
    if shutil.which('fincore') is None:
        return {}
    out = subprocess.run(['fincore', '--bytes', '--noheadings', '--raw', '-o', 'RES,FILE'] + files,
                         capture_output=True, text=True, check=True).stdout
    return {line.split(' ', 1)[1]: int(line.split(' ', 1)[0]) for line in out.splitlines()}


def can_measure(files):
    """Whether the file system of `files` reports the block reads of a cold read."""
    biggest = max(files, key=os.path.getsize)
    read_bytes, _ = run_cold(['cat', biggest], [biggest], None)
    return read_bytes > 0


CALL = re.compile(r'^(\w+)\((\d+)<([^>]*)>(.*)\)\s+=\s+(-?\d+)')


def asked_bytes(command, corpus):
    """Per song: (the sum of the bytes its reads returned, the distinct pages those reads cover).

    Each process and thread writes a trace of its own (strace -ff), so that no call is split
    across lines; a read's place is the descriptor's position, followed through its opens,
    seeks and reads."""
    trace_dir = tempfile.mkdtemp(prefix='cold_cache_trace.')
    try:
        subprocess.run(['strace', '-ff', '-qq', '-y', '-s', '0', '-o', os.path.join(trace_dir, 't'),
                        '-e', 'trace=openat,lseek,read,pread64,readv,preadv,preadv2'] + command,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        total = collections.Counter()
        pages = collections.defaultdict(set)
        for trace in glob.glob(os.path.join(trace_dir, 't.*')):
            position = {}
            with open(trace, errors='replace') as lines:
                for line in lines:
                    if line.startswith('openat('):
                        opened = re.search(r'=\s+(\d+)<', line)
                        if opened:
                            position[int(opened.group(1))] = 0
                        continue
                    call = CALL.match(line)
                    if not call:
                        continue
                    name, fd, path, args, result = call.groups()
                    fd, result = int(fd), int(result)
                    if name == 'lseek':
                        if result >= 0:
                            position[fd] = result
                        continue
                    if result <= 0 or not path.startswith(corpus + os.sep):
                        continue
                    if name in ('pread64', 'preadv', 'preadv2'):
                        # The offset is the last argument, before preadv2's flags.
                        fields = args.split(',')
                        offset = int(fields[-2 if name == 'preadv2' else -1])
                    else:
                        offset = position.get(fd, 0)
                        position[fd] = offset + result
                    total[path] += result
                    pages[path].update(range(offset // PAGE, (offset + result - 1) // PAGE + 1))
        return {path: (total[path], len(pages[path]) * PAGE) for path in total}
    finally:
        shutil.rmtree(trace_dir, ignore_errors=True)


def read_ahead_kb(folder):
    """The kernel's largest readahead window for the device of `folder` (a partition's is its
    disk's), or '?'."""
    device = os.stat(folder).st_dev
    base = f'/sys/dev/block/{os.major(device)}:{os.minor(device)}'
    for queue in (base + '/queue', base + '/../queue'):
        try:
            with open(queue + '/read_ahead_kb') as value:
                return value.read().strip()
        except OSError:
            continue
    return '?'


def ratio_text(part, whole):
    return f'{part / whole:.2f}' if whole else '-'


def kind_of(path):
    return os.path.splitext(path)[1].lower()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('amplora')
    parser.add_argument('no_advice_shim')
    parser.add_argument('work_dir')
    parser.add_argument('song_dirs', nargs='+')
    parser.add_argument('--jobs', type=int, default=4)
    parser.add_argument('--runs', type=int, default=1, help='cold runs of each scan and build')
    options = parser.parse_args()

    if not os.path.isfile(options.no_advice_shim):
        sys.exit(f'{options.no_advice_shim}: no such library')
    corpus = os.path.join(os.path.realpath(options.work_dir), 'cold_cache_corpus')
    files = copy_corpus(options.song_dirs, corpus)
    if not files:
        sys.exit('no songs in ' + ' '.join(options.song_dirs))
    if not can_measure(files):
        sys.exit(f'{options.work_dir}: its file system reports no disk reads (overlay, tmpfs?); '
                 'give a folder on a block device')
    size = sum(os.path.getsize(f) for f in files)
    print(f'{len(files)} songs, {size / 1e6:.1f} MB, in {corpus}; -j {options.jobs}; '
          f'readahead of the device: {read_ahead_kb(corpus)} KiB; {options.runs} cold run(s) '
          'of each: the median disk bytes, the best wall time')
    with_advice = dict(os.environ)
    without_advice = dict(os.environ, LD_PRELOAD=os.path.realpath(options.no_advice_shim))

    for scan, words in SCANS:
        command = [options.amplora] + words + ['-q', '-j', str(options.jobs), corpus]
        asked = asked_bytes(command, corpus)
        asked_sum = sum(a for a, _ in asked.values())
        asked_pages = sum(p for _, p in asked.values())
        if asked_sum == 0:
            sys.exit(f'{scan}: the tool read no song ({" ".join(command)})')
        print(f'\n{scan}: asked {asked_sum / 1e6:.1f} MB in reads, {asked_pages / 1e6:.1f} MB of '
              'distinct pages')
        print(f'  {"build":16s} {"disk MB":>9s} {"/ asked":>8s} {"/ pages":>8s} {"wall s":>7s}')
        kinds, measured = {}, {}
        for label, env in (('with advice', with_advice), ('without advice', without_advice)):
            runs = [run_cold(command, files, env) for _ in range(options.runs)]
            disk = sorted(r[0] for r in runs)[len(runs) // 2]
            wall = min(r[1] for r in runs)
            measured[label] = (disk, wall)
            print(f'  {label:16s} {disk / 1e6:9.1f} {disk / asked_sum:8.2f} '
                  f'{disk / asked_pages:8.2f} {wall:7.2f}')
            kinds[label] = resident_bytes(files)
        (ours, our_wall), (theirs, their_wall) = measured['with advice'], measured['without advice']
        print(f'  with / without advice: disk {ours / theirs if theirs else 0:.2f}, '
              f'wall {our_wall / their_wall if their_wall else 0:.2f}')
        by_kind = collections.defaultdict(lambda: [0, 0, 0, 0])
        for path in files:
            row = by_kind[kind_of(path)]
            row[0] += asked.get(path, (0, 0))[1]
            row[1] += kinds['with advice'].get(path, 0)
            row[2] += kinds['without advice'].get(path, 0)
            row[3] += os.path.getsize(path)
        if kinds['with advice']:
            print(f'  {"kind":6s} {"size MB":>8s} {"pages MB":>9s} {"in cache, with":>15s} '
                  f'{"without":>8s}  (MB; ratios to the pages asked)')
            for kind, (pages, cached_with, cached_without, kind_size) in sorted(by_kind.items()):
                if pages == 0 and cached_with == 0 and cached_without == 0:
                    continue
                print(f'  {kind:6s} {kind_size / 1e6:8.1f} {pages / 1e6:9.2f} '
                      f'{cached_with / 1e6:9.2f} {ratio_text(cached_with, pages):>5s} '
                      f'{cached_without / 1e6:8.2f} {ratio_text(cached_without, pages):>5s}')
    shutil.rmtree(corpus, ignore_errors=True)


if __name__ == '__main__':
    main()
