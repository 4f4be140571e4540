#!/usr/bin/python3
"""Runs one libFuzzer session with a wall-clock bound, so that a stuck fuzzer is reported and
ended instead of waited on.

libFuzzer's timeout handler runs in a signal handler and allocates; when it interrupts the
sanitizer's allocator it can deadlock there, and in fork mode the parent then waits for that
job for ever. So the session gets its fuzzing time plus a grace period; every fuzzer process
still alive after that is looked at with a debugger and ended, one line each saying what it
was doing. A process stuck inside the importer library is the importer's (the program
imports in a child for that reason): the session is run again, from the corpus it has grown
so far, up to --attempts times. A process stuck in our own code, or anywhere else, fails.

Usage: fuzz_session.py --seconds N --grace N [--attempts N] [--log FILE] [--ignore-status]
                       -- FUZZER ARGS...
Exit status: the fuzzer's own (0 with --ignore-status), or 1 if it was stuck outside the
importer.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile

import stuck_processes


def run_once(command, bound, log, scratch):
    """(exit status or None if it had to be ended, [(whose, line, stack), ...])"""
    env = dict(os.environ)
    # Fork mode keeps its jobs' files in TMPDIR; a fuzzer that is ended cannot remove them.
    env["TMPDIR"] = scratch
    out = open(log, "ab") if log else None
    process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=out,
                               stderr=subprocess.STDOUT if out else None)
    try:
        return process.wait(timeout=bound), []
    except subprocess.TimeoutExpired:
        pass
    finally:
        if out:
            out.close()
    return None, end_stuck(process, bound)


def end_stuck(process, bound):
    """Takes the stack of every fuzzer process of the session, then ends them all."""
    fuzzer = os.path.realpath(f"/proc/{process.pid}/exe")
    verdicts = []
    jobs = stuck_processes.descendants(process.pid)
    if jobs:
        # Fork mode: the driver is stopped first so that it starts no new job while the
        # others are looked at; it only waits for its jobs.
        os.kill(process.pid, signal.SIGSTOP)
        jobs = stuck_processes.descendants(process.pid)
        verdicts.append(("driver", f"{os.path.basename(fuzzer)} (pid {process.pid}): the fork-mode "
                                   f"driver, waiting for its jobs", ""))
        looked_at = [pid for pid in jobs if os.path.realpath(f"/proc/{pid}/exe") == fuzzer]
    else:
        looked_at = [process.pid]
    name = os.path.basename(fuzzer)
    for pid in looked_at:
        stack = stuck_processes.stack_of(pid)
        if "LLVMFuzzerTestOneInput" in stack:
            whose, what = stuck_processes.describe(stack)
        else:
            whose, what = "unknown", "outside any input: " + (stack.splitlines() or ["?"])[0]
        verdicts.append((whose, f"{name} (pid {pid}) still running {bound:.0f} s after the "
                                f"session started, {what}", stack))
    stuck_processes.kill_all([process.pid] + stuck_processes.descendants(process.pid),
                             signal_first=signal.SIGKILL)
    process.wait()
    return verdicts


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, required=True, help="the session's fuzzing time")
    parser.add_argument("--grace", type=float, required=True,
                        help="time past --seconds after which a fuzzer counts as stuck")
    parser.add_argument("--attempts", type=int, default=3)
    parser.add_argument("--log")
    parser.add_argument("--ignore-status", action="store_true",
                        help="exit 0 whatever the fuzzer's status, 1 only if it was stuck "
                             "outside the importer")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    bound = args.seconds + args.grace
    for attempt in range(1, args.attempts + 1):
        scratch = tempfile.mkdtemp(prefix="fuzz-session-",
                                   dir=os.path.dirname(os.path.abspath(args.log or ".")))
        try:
            status, verdicts = run_once(command, bound, args.log, scratch)
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
        if status is not None:
            return 0 if args.ignore_status else status
        jobs = [v for v in verdicts if v[0] != "driver"]
        for _, line, _ in verdicts:
            print(f"STUCK: {line}", flush=True)
        ours = [v for v in jobs if v[0] != "importer"]
        if ours or not jobs:
            for _, line, stack in ours:
                print(f"stack of {line.split(' still running')[0]}:\n{stack}")
            print("the fuzzer was stuck outside the importer library (in our code, or in none "
                  "at all): this fails the stage")
            return 1
        if attempt < args.attempts:
            print(f"the fuzzer was stuck inside the importer library: session run again "
                  f"(attempt {attempt + 1} of {args.attempts})", flush=True)
    print(f"the fuzzer was stuck inside the importer library in each of {args.attempts} "
          f"sessions; each had fuzzed for its time, so this is reported, not failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
