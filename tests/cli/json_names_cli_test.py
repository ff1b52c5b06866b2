#!/usr/bin/env python3
"""Every JSON the tool prints names a file whose name is not UTF-8 in valid UTF-8, and gives
its exact bytes in file_hex; a UTF-8 name is given as it is, with no file_hex.

The table holds every command whose help offers --json (the test fails when one is missing
from it), the JSON-lines reports beside them, and the export of a cache.

Usage: json_names_cli_test.py AMPLORA FIXTURES_DIR
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

from checks import check, report_checks

AMPLORA, FIXTURES = sys.argv[1], sys.argv[2]
SONG = os.path.join(FIXTURES, "song90_cbr128.mp3")


def run(*args):
    return subprocess.run([AMPLORA, *args], capture_output=True)


def records_of(text, lines):
    """The JSON values printed: one a line, or one in all."""
    if lines:
        return [json.loads(line) for line in text.splitlines() if line]
    value = json.loads(text)
    return value if isinstance(value, list) else [value]


# Each command with its options; "lines" when it prints one record a line.
COMMANDS = [
    ("loudness", ["--json"], False),
    ("loudness", ["--jsonl"], True),
    ("gain", ["--json"], False),
    ("gain", ["--jsonl"], True),
    ("sections", ["--json"], False),
    ("waveform", ["--json"], False),
    ("info", ["--json"], False),
    ("region", ["--json", "--frames", "50"], False),
]

# Every command the tool lists whose help offers --json is in the table.
listed = re.findall(r"^  ([a-z]+) ", run("--help").stdout.decode(), re.MULTILINE)
check(len(listed) >= 8, f"the tool lists its commands: {listed}")
for command in listed:
    offers_json = "--json" in run(command, "--help").stdout.decode()
    if offers_json:
        check(any(c == command for c, _, _ in COMMANDS), f"{command} has --json but no row here")

work = tempfile.mkdtemp()
try:
    for name, utf8 in ((b"s\xffng \xe2\x99 cut.mp3", False), ("caf\u00e9 \u266a.mp3".encode(), True)):
        path = os.path.join(work.encode(), name)
        shutil.copyfile(SONG, path)
        shown = path.decode("utf-8", "replace")
        cache = os.path.join(work, "names.jsonl")
        rows = [(c, args, lines, [c, *args, path]) for c, args, lines in COMMANDS]
        # The cache's own JSON: what a scan kept, exported.
        sqlite = os.path.join(work, "names.sqlite")
        if os.path.exists(sqlite):
            os.unlink(sqlite)
        check(run("-q", "--cache", sqlite, path).returncode == 0, "a scan fills an SQLite cache")
        rows.append(("cache export", [], True, ["cache", "export", sqlite]))
        for command, args, lines, argv in rows:
            what = f"{command} {' '.join(args)} of {name!r}"
            result = run(*argv)
            check(result.returncode == 0, f"{what}: status {result.returncode}, {result.stderr!r}")
            try:
                text = result.stdout.decode("utf-8", "strict")
            except UnicodeDecodeError as error:
                check(False, f"{what} is not valid UTF-8: {error}")
                continue
            try:
                records = records_of(text, lines)
            except json.JSONDecodeError as error:
                check(False, f"{what} is not JSON: {error}: {text[:200]!r}")
                continue
            named = [r for r in records if isinstance(r, dict) and "file" in r]
            check(len(named) == 1, f"{what} names the file once: {text[:200]!r}")
            for record in named:
                check(record["file"] == shown, f"{what} shows the name as {record['file']!r}")
                if utf8:
                    check("file_hex" not in record, f"{what} gives file_hex for a UTF-8 name")
                else:
                    check(record.get("file_hex") == path.hex(),
                          f"{what} gives file_hex {record.get('file_hex')!r}, not {path.hex()}")
        os.unlink(path)
finally:
    shutil.rmtree(work)

report_checks()
