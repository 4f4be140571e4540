"""Reading sanitizer and libFuzzer reports: where did the fault happen?

mellarin-render isolates its importer library because that library can crash, hang or leak on
hostile files. A report whose faulting frame lies inside it is the importer's, not ours; every
other report is ours. The faulting frame is the first frame of the stack that is not part of
the sanitizer runtime, libFuzzer, the C library's abort path, the C++ runtime or an allocator.
"""
import re

IMPORTER_LIBRARY = "libassimp.so"
FRAME = re.compile(r"^\s*#\d+ 0x[0-9a-f]+\s+(?:in (.*))?")
SKIPPED_FUNCTIONS = ("__asan", "__interceptor", "__sanitizer", "__ubsan", "__lsan", "fuzzer::",
                     "__pthread_kill", "pthread_kill", "raise", "abort", "__GI_", "gsignal",
                     "operator new", "operator delete", "malloc", "calloc", "realloc",
                     "__cxa_", "std::terminate", "__gnu_cxx::")
SKIPPED_MODULES = ("libclang_rt", "libc.so", "libstdc++.so", "libgcc_s.so")


def faulting_frame(report):
    """The first stack line that is neither runtime nor allocator, or None."""
    for line in report.splitlines():
        match = FRAME.match(line)
        if not match:
            continue
        function = match.group(1) or ""
        if function.startswith(SKIPPED_FUNCTIONS) or any(m in line for m in SKIPPED_MODULES):
            continue
        return line.strip()
    return None


def is_importer_fault(report):
    frame = faulting_frame(report)
    return frame is not None and IMPORTER_LIBRARY in frame
