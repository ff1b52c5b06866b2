"""Imported by the tool's Python test scripts, as checks.sh is sourced by the shell ones: check
records each condition that must hold, and report_checks prints the outcome and ends the
script, failed when any check failed."""
import sys

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED:", what)


def report_checks():
    print(f"{'failed' if failures else 'passed'}: {len(failures)} failures")
    sys.exit(1 if failures else 0)
