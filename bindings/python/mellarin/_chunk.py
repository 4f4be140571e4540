"""One chunk of a cluster run, on a worker: mellarin-render over a list of files.

The program does everything a picture needs (the isolated import, the render, the write to a
temporary file renamed into place) and reports each file as it ends; this only hands it the
list and brings its report back. The program gets SIGTERM when the worker process dies (it
then removes its temporary files and ends), so a killed worker leaves no renderer behind to
write after its chunk has been given to another.
"""

import json
import os
import shutil
import signal
import subprocess
import tempfile
from typing import Dict, List, Sequence


def _with_parent_death_signal(command: List[str]) -> List[str]:
    # setpriv (util-linux) sets PR_SET_PDEATHSIG and execs the program, which keeps it.
    setpriv = shutil.which("setpriv")
    if setpriv is None:
        return command
    return [setpriv, "--pdeathsig", "TERM", "--", *command]


def render_chunk(inputs: Sequence[str], options: Sequence[str]) -> Dict[str, object]:
    """Renders inputs (absolute paths) with the program's options; returns the report lines
    (dicts), the exit status and the program's last words on standard error."""
    from . import program_path

    program = program_path()
    with tempfile.TemporaryDirectory(prefix="mellarin-chunk-") as work:
        names = os.path.join(work, "inputs")
        report = os.path.join(work, "report")
        with open(names, "wb") as out:
            out.write(b"".join(os.fsencode(name) + b"\0" for name in inputs))
        command = [program, *options, "-j", "1", "--files-from0", names, "--report", report]
        with open(os.path.join(work, "errors"), "w+b") as errors:
            done = subprocess.run(_with_parent_death_signal(command), stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=errors)
            errors.seek(0)
            stderr = errors.read().decode("utf-8", "replace")
        lines = []
        if os.path.exists(report):
            with open(report, "rb") as text:
                for line in text:
                    try:
                        lines.append(json.loads(line))
                    except ValueError:  # a line cut short by a kill
                        pass
    status = done.returncode
    said = [line for line in stderr.splitlines() if line.strip()]
    try:
        ended_by = signal.Signals(-status).name if status < 0 else None
    except ValueError:
        ended_by = f"signal {-status}"
    return {"lines": lines, "status": status, "stderr": said[-1] if said else "",
            # What a picture misses, as the program says it on one machine.
            "warnings": [line for line in said if ": warning: " in line][:1000],
            "signal": ended_by}
