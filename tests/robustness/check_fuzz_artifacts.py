#!/usr/bin/python3
"""Sorts the inputs a fuzz run of the mesh import left behind (crash-, leak-, timeout-, oom-)
into faults of the importer library, which mellarin-render contains by importing in a child
process, and faults of ours. Each input is run again on its own to get its report. Exits with
1 if any fault is ours, printing its report.

Usage: check_fuzz_artifacts.py FUZZER ARTIFACT_PREFIX TIMEOUT_SECONDS
"""
import concurrent.futures
import glob
import os
import re
import subprocess
import sys

import sanitizer_reports

SLOW_INPUT_SECONDS = 15
GDB_WAIT_SECONDS = 5


def hanging_stack(fuzzer, artifact):
    """The main thread's stack after the input has run for a while, in the sanitizers' frame
    format ("#N 0xADDR in ..."), so the same reading applies."""
    try:
        result = subprocess.run(
            ["timeout", "-s", "INT", str(GDB_WAIT_SECONDS), "gdb", "-nx", "-batch", "-ex", "run",
             "-ex", "bt", "--args", fuzzer, "-timeout=1000", artifact],
            capture_output=True, timeout=GDB_WAIT_SECONDS + 60, stdin=subprocess.DEVNULL)
    except (OSError, subprocess.TimeoutExpired) as error:
        return f"gdb gave no stack: {error}"
    frames = []
    for line in result.stdout.decode("utf-8", "replace").splitlines():
        match = re.match(r"^#(\d+)\s+(?:(0x[0-9a-f]+) in )?(.*)$", line)
        if match:
            frames.append(f"#{match.group(1)} {match.group(2) or '0x0'} in {match.group(3)}")
    return "\n".join(frames) if frames else "gdb gave no stack"


def judge(fuzzer, prefix, timeout, artifact):
    """Runs one artifact alone; returns ("slow" | "importer" | "ours", report)."""
    # A timeout found while every core was fuzzing may only be a slow parse. It is run again
    # alone with a generous bound: an input that finishes is slow, not hung (the program bounds
    # every import by its child's time limit anyway). One that still runs out is judged by its
    # report like any other fault; the longer bound also lets the report show where it hangs.
    is_timeout = os.path.basename(artifact).startswith(os.path.basename(prefix) + "timeout-")
    bound = SLOW_INPUT_SECONDS if is_timeout else timeout
    try:
        result = subprocess.run([fuzzer, f"-timeout={bound}", "-rss_limit_mb=2048", artifact],
                                capture_output=True, timeout=120)
        report = result.stderr.decode("utf-8", "replace")
        returncode = result.returncode
    except subprocess.TimeoutExpired:
        report = "no result within 120 s"
        returncode = None
    if is_timeout and returncode == 0:
        return "slow", f"finishes alone within {bound} s"
    if is_timeout and sanitizer_reports.faulting_frame(report) is None:
        # libFuzzer's own timeout report cannot unwind through a library built without frame
        # pointers and often says "<empty stack>": ask a debugger where the input spins.
        report += "\nstack of the hanging run, from gdb:\n" + hanging_stack(fuzzer, artifact)
    if returncode == 0:
        # Does not fail again on its own (a leak that depended on the run before it): keep it
        # as ours to look at.
        report = "does not reproduce on its own\n" + report
    if sanitizer_reports.is_importer_fault(report):
        return "importer", report
    return "ours", report


def main():
    fuzzer, prefix, timeout = sys.argv[1], sys.argv[2], sys.argv[3]
    artifacts = sorted(glob.glob(prefix + "*"))
    workers = max(1, int(os.environ.get("MELLARIN_JOBS", os.cpu_count() or 1)))
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        verdicts = list(pool.map(lambda a: judge(fuzzer, prefix, timeout, a), artifacts))
    counts = {"slow": 0, "importer": 0, "ours": 0}
    for artifact, (kind, report) in zip(artifacts, verdicts):
        counts[kind] += 1
        if kind == "importer":
            print(f"importer fault: {artifact}: {sanitizer_reports.faulting_frame(report)}")
        elif kind == "slow":
            print(f"slow input, not a hang: {artifact}: {report}")
    for artifact, (kind, report) in zip(artifacts, verdicts):
        if kind == "ours":
            print(f"FAULT OF OURS: {artifact}\n{report}")
    print(f"{len(artifacts)} fuzz artifacts: {counts['importer']} inside the importer library, "
          f"{counts['slow']} slow inputs that finish alone, {counts['ours']} ours")
    return 1 if counts["ours"] else 0


if __name__ == "__main__":
    sys.exit(main())
