"""Reading sanitizer and libFuzzer reports: where did the fault happen?

mellarin-render isolates its importer library because that library can crash, hang or leak on
hostile files. A report whose faulting frame lies inside it is the importer's, not ours; every
other report is ours. The faulting frame is the first stack frame that is either in the
importer (its shared library, or inline code from its headers) or in source code built with
debug information (ours). Frames without source information are the sanitizer runtime,
libFuzzer and the interceptors compiled into our programs, or system libraries, and are passed
over; so are the C library's abort path and the C++ library's inline code.
"""
import re

# The importer's shared library, and its headers' inline code compiled into our programs.
IMPORTER_CODE = ("libassimp.so", "/usr/include/assimp/")
FRAME = re.compile(r"^\s*#\d+ 0x[0-9a-f]+\s")
SOURCE = re.compile(r" (\S+):\d+(?::\d+)?\s*$")
SYSTEM_SOURCES = ("/usr/include/c++/", "/usr/lib/gcc/", "/usr/lib/llvm")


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
        if not path.startswith("/") or path.startswith(SYSTEM_SOURCES):
            continue  # the C library's own sources (nptl/, csu/, ...) or inline C++ library code
        return line.strip()
    return None


def is_importer_fault(report):
    frame = faulting_frame(report)
    return frame is not None and any(where in frame for where in IMPORTER_CODE)
