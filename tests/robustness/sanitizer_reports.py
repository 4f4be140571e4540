"""Reading sanitizer and libFuzzer reports: where did the fault happen, and is the report whole?

mellarin-render isolates its importer library because that library can crash, hang or leak on
hostile files. A report whose faulting frame lies inside it is the importer's, not ours; every
other report is ours. The faulting frame is the first stack frame that is either in the
importer (its shared library, or inline code from its headers) or in source code built with
debug information (ours). Frames without source information are the sanitizer runtime,
libFuzzer and the interceptors compiled into our programs, or system libraries, and are passed
over; so are the C library's abort path and the C++ library's inline code.

Children are run with symbolize=0: symbolizing takes the dying process seconds on a loaded
machine, and a process stopped on the way leaves a report without its stack. The raw frames
("#N 0xADDR (module+0xOFFSET)") are symbolized here afterwards, in the sanitizers' own format,
so the reading above applies unchanged.
"""
import re
import shutil
import subprocess

# The importer's shared libraries (Assimp, and lib3mf with the libzip it reads packages with),
# and their headers' inline code compiled into our programs.
IMPORTER_CODE = ("libassimp.so", "/usr/include/assimp/", "lib3MF.so", "libzip.so",
                 "/usr/include/lib3mf/")
FRAME = re.compile(r"^\s*#\d+ 0x[0-9a-f]+\s")
SOURCE = re.compile(r" (\S+):\d+(?::\d+)?\s*$")
SYSTEM_SOURCES = ("/usr/include/c++/", "/usr/lib/gcc/", "/usr/lib/llvm")
RUNTIME_SOURCES = "/compiler-rt/"
RAW_FRAME = re.compile(r"^(\s*)#\d+ (0x[0-9a-f]+)\s+\((\S+)\+(0x[0-9a-f]+)\)"
                       r"(?:\s+\(BuildId: \w+\))?\s*$")

# Options for a sanitized child whose report is read by these functions.
UNSYMBOLIZED = "symbolize=0"

# What ends each kind of report. A report is whole only if every error in it reached its end;
# a process stopped while writing (its time limit, a kill from outside) leaves a report that
# would be misread, so it is run again instead.
ERROR_START = re.compile(r"ERROR: (?:AddressSanitizer|LeakSanitizer|libFuzzer)|"
                         r"runtime error:|hard rss limit exhausted")
ERROR_END = re.compile(r"^SUMMARY: |End of process memory map\.")

# A sanitized import child caps its memory; running into the cap is the file's excess, which
# the isolation exists to absorb, wherever the allocation happened and with or without a stack.
MEMORY_CAP = re.compile(r"SUMMARY: AddressSanitizer: (?:out-of-memory|allocation-size-too-big|"
                        r"rss-limit-exceeded)|hard rss limit exhausted|"
                        r"SUMMARY: libFuzzer: (?:out-of-memory|malloc-limit)")
ALLOCATION_REFUSED = re.compile(r"WARNING: AddressSanitizer failed to allocate 0x[0-9a-f]+ bytes")


def faulting_frame(report):
    """The first stack line in the importer or in our own code, or None."""
    for line in report.splitlines():
        if not FRAME.match(line):
            continue
        if any(where in line for where in IMPORTER_CODE):
            return line.strip()
        source = SOURCE.search(line)
        if source is None:
            continue  # runtime, interceptor or system library: no source information
        path = source.group(1)
        if not path.startswith("/") or path.startswith(SYSTEM_SOURCES) or RUNTIME_SOURCES in path:
            continue  # the C library's own sources (nptl/, csu/, ...), inline C++ library code
            # or the sanitizer and libFuzzer runtime, where it was built with line information
        return line.strip()
    return None


def is_importer_fault(report):
    frame = faulting_frame(report)
    return frame is not None and any(where in frame for where in IMPORTER_CODE)


def is_whole(report):
    """Every error the report starts is finished (its SUMMARY line or the memory map written).
    A report of warnings only (an allocation refused and survived) is whole as it is."""
    open_error = False
    for line in report.splitlines():
        if ERROR_START.search(line):
            open_error = True
        if ERROR_END.search(line):
            open_error = False
    return not open_error and report.strip() != ""


def has_report(text):
    """Whether the text holds a report at all: an error, a warning or a stack. LeakSanitizer
    also writes its statistics of suppressed leaks to the report file, which is none."""
    return bool(ERROR_START.search(text) or ALLOCATION_REFUSED.search(text) or
                any(FRAME.match(line) for line in text.splitlines()))


def is_memory_cap(report):
    """The process ran into its memory cap (or had an allocation refused by it)."""
    if MEMORY_CAP.search(report):
        return True
    return ALLOCATION_REFUSED.search(report) is not None and not ERROR_START.search(report)


def symbolizer():
    for name in ("llvm-symbolizer", "llvm-symbolizer-14"):
        path = shutil.which(name)
        if path:
            return path
    return None


def symbolize(report, timeout=600):
    """The report with its raw frames replaced by symbolized ones (inlined calls become frames
    of their own, as the sanitizers print them). Frames the symbolizer cannot place keep their
    module and offset, so a frame in a library without debug information is still named."""
    lines = report.splitlines()
    raw = [(i, RAW_FRAME.match(line)) for i, line in enumerate(lines)]
    raw = [(i, m) for i, m in raw if m]
    tool = symbolizer()
    if not raw or tool is None:
        return report
    # One query per frame; the answers come back in order, one block per query, each ended
    # by an empty line.
    queries = "".join(f'"{m.group(3)}" {m.group(4)}\n' for _, m in raw)
    try:
        result = subprocess.run([tool, "--inlines", "--demangle", "--functions=linkage"],
                                input=queries.encode(), capture_output=True, timeout=timeout,
                                stdin=None)
    except (OSError, subprocess.TimeoutExpired):
        return report
    blocks = result.stdout.decode("utf-8", "replace").split("\n\n")
    if len(blocks) < len(raw):
        return report
    replaced = {}
    for (index, match), block in zip(raw, blocks):
        answer = [line for line in block.splitlines() if line.strip()]
        frames = []
        for k in range(0, len(answer) - 1, 2):
            function, where = answer[k].strip(), answer[k + 1].strip()
            if where.startswith("??") or where.startswith(":"):
                where = f"({match.group(3)}+{match.group(4)})"
            frames.append((function if function != "??" else "<unknown>", where))
        if not frames:
            frames = [("<unknown>", f"({match.group(3)}+{match.group(4)})")]
        replaced[index] = [f"{match.group(1)}#@ {match.group(2)} in {function} {where}"
                           for function, where in frames]
    out = []
    number = 0
    for i, line in enumerate(lines):
        if FRAME.match(line) or i in replaced:
            if line.lstrip().startswith("#0 "):
                number = 0
            for frame in replaced.get(i, [re.sub(r"#\d+ ", "#@ ", line, count=1)]):
                out.append(frame.replace("#@", f"#{number}", 1))
                number += 1
        else:
            out.append(line)
    return "\n".join(out) + ("\n" if report.endswith("\n") else "")
