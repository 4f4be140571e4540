#!/usr/bin/python3
"""Sorts the inputs a fuzz run of the mesh import left behind (crash-, leak-, timeout-, oom-)
into faults of the importer library, which mellarin-render contains by importing in a child
process, and faults of ours. Each input is run again on its own to get its report. Exits with
1 if any fault is ours, printing its report.

Usage: check_fuzz_artifacts.py FUZZER ARTIFACT_PREFIX TIMEOUT_SECONDS
"""
import glob
import subprocess
import sys

import sanitizer_reports


def main():
    fuzzer, prefix, timeout = sys.argv[1], sys.argv[2], sys.argv[3]
    ours = []
    importer = 0
    artifacts = sorted(glob.glob(prefix + "*"))
    for artifact in artifacts:
        try:
            result = subprocess.run([fuzzer, f"-timeout={timeout}", "-rss_limit_mb=2048", artifact],
                                    capture_output=True, timeout=120)
            report = result.stderr.decode("utf-8", "replace")
        except subprocess.TimeoutExpired:
            report = "no result within 120 s"
        if result.returncode == 0:
            # Does not fail again on its own (a leak or timeout that depended on the run
            # before it): keep it as ours to look at.
            report = "does not reproduce on its own\n" + report
        if sanitizer_reports.is_importer_fault(report):
            importer += 1
            print(f"importer fault: {artifact}: {sanitizer_reports.faulting_frame(report)}")
        else:
            ours.append((artifact, report))
    for artifact, report in ours:
        print(f"FAULT OF OURS: {artifact}\n{report}")
    print(f"{len(artifacts)} fuzz artifacts: {importer} inside the importer library, "
          f"{len(ours)} ours")
    return 1 if ours else 0


if __name__ == "__main__":
    sys.exit(main())
