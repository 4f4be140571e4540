#!/usr/bin/python3
"""Sorts the inputs a fuzz run of the mesh import left behind (crash-, leak-, timeout-, oom-)
into faults of the importer library, which mellarin-render contains by importing in a child
process, and faults of ours. Each input is run again on its own to get its report. Exits with
1 if any fault is ours, printing its report.

The reports the fuzzing processes wrote (REPORTS_PREFIX, their sanitizers' log_path) are read
as well: one whose fault lies in our code fails, and an input that does not fail again alone
(its fault depended on the inputs its process ran before) is judged by them.

Usage: check_fuzz_artifacts.py FUZZER ARTIFACT_PREFIX [REPORTS_PREFIX]
"""
import concurrent.futures
import glob
import os
import subprocess
import sys
import tempfile

import sanitizer_reports
import stuck_processes

# An input that timed out while every core was fuzzing is run alone this long before it counts
# as hanging: long enough for a slow parse on a loaded machine with two cores.
SLOW_INPUT_SECONDS = 60
# Any other input has this long to fail again and write its report.
REPORT_SECONDS = 300
# Runs of one input before a report that keeps being cut short counts as ours.
REPORT_ATTEMPTS = 3
MEMORY_LIMIT_MB = os.environ.get("MELLARIN_FUZZ_RSS_MB", "2048")


def run_alone(fuzzer, artifact, bound, scratch):
    """(exit status or None if still running at the bound, report). libFuzzer's own timeout is
    set past the bound: its handler allocates inside a signal handler and can deadlock, so a
    run that does not end is ended here, after its stack has been taken with a debugger."""
    env = dict(os.environ)
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
        env[name] = env.get(name, "") + ":" + sanitizer_reports.UNSYMBOLIZED
    command = [fuzzer, f"-timeout={int(bound) * 10}", f"-rss_limit_mb={MEMORY_LIMIT_MB}",
               f"-malloc_limit_mb={MEMORY_LIMIT_MB}", f"-artifact_prefix={scratch}/", artifact]
    process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, cwd=scratch)
    try:
        _, stderr = process.communicate(timeout=bound)
        return process.returncode, sanitizer_reports.symbolize(stderr.decode("utf-8", "replace"))
    except subprocess.TimeoutExpired:
        pass
    stack = stuck_processes.stack_of(process.pid)
    stuck_processes.kill_all([process.pid] + stuck_processes.descendants(process.pid))
    process.communicate()
    code, _ = stuck_processes.running_code(stack)
    return None, f"still running after {bound} s; its stack, from gdb:\n{code}"


# Frames of libFuzzer's own checks in a report it wrote while fuzzing: a unit past its time
# bound (judged by its rerun alone, which does not depend on the load) and its memory limits.
UNIT_TIMEOUT_FRAME = "fuzzer::Fuzzer::AlarmCallback"
MEMORY_LIMIT_MARKS = ("fuzzer::MallocHook", "fuzzer::HandleMalloc", "RssLimitCallback",
                      "fuzzer::Fuzzer::HandleMalloc", "Live Heap Allocations")


def fuzzing_reports(reports_prefix):
    """The sanitizer reports the fuzzing processes wrote (log_path, one file per process),
    sorted into (ours, cut_short): reports whose faulting frame is ours, and reports whose
    writer was stopped on the way. A fault that was written down while fuzzing is judged by
    that report even when its input does not fail again alone."""
    ours, cut_short = [], []
    for path in sorted(glob.glob(reports_prefix + ".*")) if reports_prefix else []:
        with open(path, errors="replace") as f:
            report = sanitizer_reports.symbolize(f.read())
        if not sanitizer_reports.has_report(report) or UNIT_TIMEOUT_FRAME in report:
            continue
        if not sanitizer_reports.is_whole(report):
            cut_short.append(path)
        elif not (sanitizer_reports.is_importer_fault(report) or
                  sanitizer_reports.is_memory_cap(report) or
                  any(mark in report for mark in MEMORY_LIMIT_MARKS)):
            ours.append((path, report))
    return ours, cut_short


def judge(fuzzer, prefix, artifact, fuzzing_ours):
    """Runs one artifact alone; returns ("slow" | "importer" | "memory" | "ours", report)."""
    # A timeout found while every core was fuzzing may only be a slow parse. It is run again
    # alone with a generous bound: an input that finishes is slow, not hung (the program bounds
    # every import by its child's time limit anyway). One that still runs at the bound is
    # judged by where it runs, like any other fault by its report.
    kind = os.path.basename(artifact)[len(os.path.basename(prefix)):].split("-")[0]
    bound = SLOW_INPUT_SECONDS if kind == "timeout" else REPORT_SECONDS
    with tempfile.TemporaryDirectory(prefix="rerun-", dir=os.path.dirname(prefix)) as scratch:
        for _ in range(REPORT_ATTEMPTS):
            returncode, report = run_alone(fuzzer, artifact, bound, scratch)
            if returncode in (None, 0) or sanitizer_reports.is_whole(report):
                break
        else:
            return "ours", f"its report was cut short in each of {REPORT_ATTEMPTS} runs:\n{report}"
    if kind == "timeout" and returncode == 0:
        return "slow", f"finishes alone within {bound} s"
    if returncode == 0:
        if kind == "oom":
            # Memory that earlier inputs of the same fuzzing job had taken: the job's total, not
            # this input's. Leaks are reported on their own (leak-).
            return "memory", "stays inside the memory limit alone"
        # Does not fail again on its own: the fault depended on the inputs the same process
        # ran before. Its report from the fuzzing run says whose it was.
        if not fuzzing_ours:
            return "importer", ("does not fail again alone; every report the fuzzing wrote "
                                "lies in the importer library")
        report = "does not reproduce on its own\n" + report
    if sanitizer_reports.is_importer_fault(report):
        return "importer", report
    if returncode is not None and sanitizer_reports.is_memory_cap(report):
        # The fuzz target runs what the program's import child runs; that child has a memory
        # cap, and reaching it is the file's excess whether or not the report has a stack.
        return "importer", report
    return "ours", report


def main():
    fuzzer, prefix = sys.argv[1], sys.argv[2]
    reports_prefix = sys.argv[3] if len(sys.argv) > 3 else None
    fuzzing_ours, cut_short = fuzzing_reports(reports_prefix)
    artifacts = sorted(glob.glob(prefix + "*"))
    workers = max(1, int(os.environ.get("MELLARIN_JOBS", os.cpu_count() or 1)))
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        verdicts = list(pool.map(lambda a: judge(fuzzer, prefix, a, fuzzing_ours), artifacts))
    counts = {"slow": 0, "importer": 0, "memory": 0, "ours": 0}
    for artifact, (kind, report) in zip(artifacts, verdicts):
        counts[kind] += 1
        if kind == "importer":
            where = sanitizer_reports.faulting_frame(report) or "its memory cap, no stack"
            print(f"importer fault: {artifact}: {where}")
        elif kind in ("slow", "memory"):
            print(f"{kind} input, not a fault: {artifact}: {report}")
    for path in cut_short:
        print(f"report cut short while fuzzing, judged by its input's rerun instead: {path}")
    for artifact, (kind, report) in zip(artifacts, verdicts):
        if kind == "ours":
            print(f"FAULT OF OURS: {artifact}\n{report}")
    for path, report in fuzzing_ours:
        print(f"FAULT OF OURS reported while fuzzing: {path}\n{report}")
    print(f"{len(artifacts)} fuzz artifacts: {counts['importer']} inside the importer library, "
          f"{counts['slow']} slow inputs that finish alone, {counts['memory']} out of memory only "
          f"after other inputs, {counts['ours']} ours")
    return 1 if counts["ours"] or fuzzing_ours else 0


if __name__ == "__main__":
    sys.exit(main())
