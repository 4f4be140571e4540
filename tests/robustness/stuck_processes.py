"""A process that is still running when it should have ended: where is it, and whose is that?

The stack comes from a debugger attached to the live process, in the sanitizers' frame format
("#N 0xADDR in ..."), so that sanitizer_reports reads it like a report. A process caught
inside a signal handler (libFuzzer's timeout handler, which allocates, can deadlock on the
allocator lock of the code it interrupted) is judged by the frames it interrupted: that is
the code that was running, and the handler's own frames are libFuzzer's.
"""
import os
import re
import signal
import subprocess
import time

import sanitizer_reports

GDB_SECONDS = 120
SIGNAL_FRAME = "<signal handler called>"


def descendants(pid):
    """Process ids below pid (children, their children, ...), read from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        # The command name is in parentheses and may itself hold spaces or parentheses.
        parent = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(parent, []).append(int(entry))
    found, queue = [], [pid]
    while queue:
        for child in children.get(queue.pop(), []):
            found.append(child)
            queue.append(child)
    return found


def command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()
    except OSError:
        return "?"


def gdb_frames(gdb_output):
    """The frames of the last backtrace in gdb's output (selecting a thread prints its top
    frame first)."""
    frames = []
    for line in gdb_output.splitlines():
        if line.startswith("#0 "):
            frames = []
        match = re.match(r"^#(\d+)\s+(?:(0x[0-9a-f]+) in )?(.*)$", line)
        if match:
            frames.append(f"#{match.group(1)} {match.group(2) or '0x0'} in {match.group(3)}")
    return frames


def stack_of(pid):
    """The main thread's stack of a running process, or a line saying why there is none."""
    try:
        result = subprocess.run(
            ["gdb", "-nx", "-batch", "-p", str(pid), "-ex", "set print frame-arguments none",
             "-ex", "thread 1", "-ex", "bt"],
            capture_output=True, timeout=GDB_SECONDS, stdin=subprocess.DEVNULL)
    except (OSError, subprocess.TimeoutExpired) as error:
        return f"gdb gave no stack: {error}"
    frames = gdb_frames(result.stdout.decode("utf-8", "replace"))
    return "\n".join(frames) if frames else "gdb gave no stack"


def running_code(stack):
    """The part of the stack that was running: below the innermost signal handler if any."""
    lines = stack.splitlines()
    for k in range(len(lines) - 1, -1, -1):
        if SIGNAL_FRAME in lines[k]:
            return "\n".join(lines[k + 1:]), True
    return stack, False


def describe(stack):
    """(whose: "importer" | "ours" | "unknown", one-line description)."""
    code, in_handler = running_code(stack)
    frame = sanitizer_reports.faulting_frame(code)
    how = "stuck in a signal handler that interrupted " if in_handler else "running "
    if frame is None:
        top = code.splitlines()[0] if code else "no frames"
        return "unknown", how + f"code outside the importer and ours (top frame {top})"
    whose = "importer" if sanitizer_reports.is_importer_fault(code) else "ours"
    where = "the importer library" if whose == "importer" else "our code"
    return whose, how + f"{where}: {re.sub(r'^#[0-9]+ 0x[0-9a-f]+ in ', '', frame)}"


def kill_all(pids, grace=5.0, signal_first=signal.SIGTERM):
    """TERM (or signal_first), then KILL whatever is left after the grace period."""
    for sig in dict.fromkeys((signal_first, signal.SIGKILL)):
        for pid in pids:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        if sig != signal.SIGKILL:
            deadline = time.monotonic() + grace
            while time.monotonic() < deadline and any(os.path.exists(f"/proc/{p}") for p in pids):
                time.sleep(0.2)
