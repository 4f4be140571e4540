#!/usr/bin/python3
"""The harness's reading of sanitizer reports and of stuck processes' stacks, on small
fixtures of each kind it meets: whole and cut-short reports, the import child's memory cap with
and without a stack, and a fuzzer deadlocked in its timeout handler over importer or own code.
Every verdict of the bad-file test and the fuzz stage rests on these readings."""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sanitizer_reports  # noqa: E402
import stuck_processes  # noqa: E402

OUR_FRAME = "    #1 0x55d0c0de1234 in mellarin::importMeshFromFile /src/tools/mesh_import.cpp:88:5"
IMPORTER_FRAME = "    #1 0x7f0000012345 in Assimp::ColladaParser::ReadMesh (/lib/libassimp.so.5+0x312345)"
RUNTIME_FRAME = "    #0 0x55d0c0d00000 in operator new(unsigned long) (/src/build/mellarin-render+0xd0000)"

OOM_HEAD = ("==4242==WARNING: AddressSanitizer failed to allocate 0x31ce00000 bytes\n"
            "=================================================================\n"
            "==4242==ERROR: AddressSanitizer: allocator is out of memory trying to allocate "
            "0x31ce00000 bytes\n")
OOM_TAIL = "\nSUMMARY: AddressSanitizer: out-of-memory (/src/build/mellarin-render+0xd0000)\n"
OVERFLOW_HEAD = ("==4242==ERROR: AddressSanitizer: heap-buffer-overflow on address 0x602 at pc "
                 "0x55d0c0de1234\nREAD of size 4 at 0x602 thread T0\n")
OVERFLOW_TAIL = "\nSUMMARY: AddressSanitizer: heap-buffer-overflow /src/tools/mesh_import.cpp:88:5\n"
RSS_LIMIT = ("==4242==AddressSanitizer: hard rss limit exhausted (2048Mb vs 2100Mb)\n"
             "Process memory map follows:\n\t0x000000400000-0x000000401000\t/bin/x\n"
             "End of process memory map.\n")
UBSAN = ("/src/tools/mesh_import.cpp:90:12: runtime error: signed integer overflow\n"
         f"{OUR_FRAME}\n"
         "SUMMARY: UndefinedBehaviorSanitizer: undefined-behavior /src/tools/mesh_import.cpp:90:12\n")
LEAK = ("==4242==ERROR: LeakSanitizer: detected memory leaks\n\nDirect leak of 8 byte(s)\n"
        f"{RUNTIME_FRAME}\n{IMPORTER_FRAME}\n\nSUMMARY: AddressSanitizer: 8 byte(s) leaked in "
        "1 allocation(s).\n")


class ReportReading(unittest.TestCase):
    # (name, report, whole, memory cap, importer's)
    CASES = [
        ("out of memory in the importer, whole", OOM_HEAD + f"{RUNTIME_FRAME}\n{IMPORTER_FRAME}\n"
         + OOM_TAIL, True, True, True),
        ("out of memory in our code, whole", OOM_HEAD + f"{RUNTIME_FRAME}\n{OUR_FRAME}\n" +
         OOM_TAIL, True, True, False),
        ("out of memory cut short before its stack", OOM_HEAD, False, False, False),
        ("out of memory cut short inside its stack", OOM_HEAD + RUNTIME_FRAME + "\n", False,
         False, False),
        ("an allocation refused and survived", OOM_HEAD.split("=====")[0], True, True, False),
        ("hard rss limit, no stack", RSS_LIMIT, True, True, False),
        ("hard rss limit cut short in its map", RSS_LIMIT.split("\t/bin")[0], False, True, False),
        ("overflow in our code", OVERFLOW_HEAD + OUR_FRAME + OVERFLOW_TAIL, True, False, False),
        ("overflow in the importer", OVERFLOW_HEAD + IMPORTER_FRAME + OVERFLOW_TAIL, True, False,
         True),
        ("overflow cut short", OVERFLOW_HEAD + IMPORTER_FRAME + "\n", False, False, True),
        ("undefined behaviour in our code", UBSAN, True, False, False),
        ("undefined behaviour cut short", UBSAN.split("    #1")[0], False, False, False),
        ("a leak from inside the importer", LEAK, True, False, True),
        ("nothing written at all", "", False, False, False),
    ]

    def test_suppressed_leak_statistics_are_no_report(self):
        statistics = ("-----------------------------------------------------\n"
                      "Suppressions used:\n  count      bytes template\n"
                      "      2       2464 libassimp.so\n"
                      "-----------------------------------------------------\n")
        self.assertFalse(sanitizer_reports.has_report(statistics))
        for name, report, *_ in self.CASES:
            with self.subTest(name):
                self.assertEqual(sanitizer_reports.has_report(report), report != "")

    def test_each_kind_of_report(self):
        for name, report, whole, cap, importer in self.CASES:
            with self.subTest(name):
                self.assertEqual(sanitizer_reports.is_whole(report), whole)
                self.assertEqual(sanitizer_reports.is_memory_cap(report), cap)
                self.assertEqual(sanitizer_reports.is_importer_fault(report), importer)


# gdb's view of a fuzzer deadlocked in libFuzzer's timeout handler, over the given frames.
def handler_deadlock(interrupted):
    return "\n".join([
        "#0 0x00007f1 in syscall () at ../sysdeps/unix/sysv/linux/x86_64/syscall.S:38",
        "#1 0x0000551 in __sanitizer::Semaphore::Wait() ()",
        "#2 0x0000552 in __sanitizer::SizeClassAllocator64<>::GetFromAllocator() ()",
        "#3 0x0000553 in operator new(unsigned long) ()",
        "#4 0x0000554 in fuzzer::Fuzzer::DumpCurrentUnit(char const*) ()",
        "#5 0x0000555 in fuzzer::Fuzzer::AlarmCallback() ()",
        "#6 0x0 in <signal handler called>",
        "#7 0x0000556 in __sanitizer::SizeClassAllocator64<>::GetFromAllocator() ()",
        "#8 0x0000557 in malloc ()",
    ] + interrupted + [
        "#20 0x0000558 in LLVMFuzzerTestOneInput (data=..., size=...) at /src/fuzz/mesh_import_fuzzer.cpp:42",
        "#21 0x0000559 in fuzzer::Fuzzer::ExecuteCallback(unsigned char const*, unsigned long) ()",
    ])


class StuckStacks(unittest.TestCase):
    CASES = [
        ("handler over the importer",
         handler_deadlock(["#9 0x00007f2 in ?? () from /lib/x86_64-linux-gnu/libassimp.so.5"]),
         "importer", "signal handler"),
        ("handler over inline importer code",
         handler_deadlock(["#9 0x0000560 in Assimp::MemoryIOStream::Read (this=...) at "
                           "/usr/include/assimp/MemoryIOWrapper.h:92"]), "importer",
         "signal handler"),
        ("handler over our code",
         handler_deadlock(["#9 0x0000561 in std::vector<float>::resize () at "
                           "/usr/include/c++/12/bits/stl_vector.h:1011",
                           "#10 0x0000562 in mellarin::importMeshFromMemory () at "
                           "/src/tools/mesh_import.cpp:120"]), "ours", "signal handler"),
        ("a spin in our code, no handler",
         "#0 0x0000563 in mellarin::weldVertices () at /src/tools/normals.cpp:77\n"
         "#1 0x0000558 in LLVMFuzzerTestOneInput () at /src/fuzz/mesh_import_fuzzer.cpp:42",
         "ours", "running"),
        ("a spin inside the importer, no handler",
         "#0 0x00007f2 in ?? () from /lib/x86_64-linux-gnu/libassimp.so.5\n"
         "#1 0x0000558 in LLVMFuzzerTestOneInput () at /src/fuzz/mesh_import_fuzzer.cpp:42",
         "importer", "running"),
    ]

    def test_each_kind_of_stack(self):
        for name, stack, whose, how in self.CASES:
            with self.subTest(name):
                verdict, line = stuck_processes.describe(stack)
                self.assertEqual(verdict, whose)
                self.assertIn(how, line)

    def test_frames_of_the_last_backtrace_only(self):
        # Selecting a thread makes gdb print its top frame before the backtrace.
        output = ("[Switching to thread 1]\n#0  0x00007f1 in pause () at pause.c:29\n"
                  "#0  0x00007f1 in pause () at pause.c:29\n#1  0x0000551 in main () at /src/m.c:3\n")
        self.assertEqual(stuck_processes.gdb_frames(output),
                         ["#0 0x00007f1 in pause () at pause.c:29",
                          "#1 0x0000551 in main () at /src/m.c:3"])


class Symbolizing(unittest.TestCase):
    """An unsymbolized report of a real program reads like a symbolized one once symbolized."""

    def test_unsymbolized_frames_gain_function_and_source(self):
        if sanitizer_reports.symbolizer() is None:
            self.skipTest("no llvm-symbolizer")
        with tempfile.TemporaryDirectory() as work:
            source = os.path.join(work, "overflow.cpp")
            with open(source, "w") as f:
                f.write("#include <cstdlib>\n"
                        "__attribute__((noinline)) int readPast(int* p) { return p[4]; }\n"
                        "int main() { int* p = (int*)std::malloc(16); return readPast(p); }\n")
            program = os.path.join(work, "overflow")
            subprocess.run(["clang++", "-g", "-O1", "-fsanitize=address", source, "-o", program],
                           check=True)
            env = dict(os.environ, ASAN_OPTIONS=sanitizer_reports.UNSYMBOLIZED)
            raw = subprocess.run([program], env=env, capture_output=True).stderr.decode()
            symbolized = sanitizer_reports.symbolize(raw)
        self.assertIsNone(sanitizer_reports.faulting_frame(raw))
        frame = sanitizer_reports.faulting_frame(symbolized)
        self.assertIsNotNone(frame)
        self.assertIn("readPast", frame)
        self.assertIn(f"{source}:2", frame)


if __name__ == "__main__":
    unittest.main()
