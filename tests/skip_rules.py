"""No ctest entry of a build may be marked skipped by a line that one of its
tests prints, except GoogleTest's own mark on an entry that runs that one
test alone; the per-kernel entries skip by exit code 77, decided by
tests/kernel_entry.sh before anything runs.

    skip_rules.py CTEST BUILD_DIR
"""

import json
import subprocess
import sys

GTEST_SKIP_MARK = r"\[  SKIPPED \]"


def faults(tests):
    for test in tests:
        name = test["name"]
        command = test.get("command", [])
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        pattern = properties.get("SKIP_REGULAR_EXPRESSION")
        if pattern is not None:
            filters = [a for a in command if a.startswith("--gtest_filter=")]
            alone = len(filters) == 1 and not any(c in filters[0].partition("=")[2] for c in "*?:-")
            if pattern != [GTEST_SKIP_MARK] or not alone:
                yield f"{name}: skipped when its output matches {pattern!r}"
        runs_per_kernel = any(a.endswith("kernel_entry.sh") for a in command)
        if "TRENDSPLIT_KERNEL" in str(properties.get("ENVIRONMENT", "")) and not runs_per_kernel:
            yield f"{name}: names a kernel without tests/kernel_entry.sh, which checks the processor first"
        if runs_per_kernel and properties.get("SKIP_RETURN_CODE") != 77:
            yield f"{name}: runs through tests/kernel_entry.sh without SKIP_RETURN_CODE 77"


def main():
    ctest, build = sys.argv[1:3]
    listing = subprocess.run([ctest, "--show-only=json-v1"], cwd=build, check=True, capture_output=True, text=True)
    tests = json.loads(listing.stdout)["tests"]
    found = list(faults(tests))
    for fault in found:
        print(fault)
    per_kernel = sum(1 for t in tests if any(a.endswith("kernel_entry.sh") for a in t.get("command", [])))
    if per_kernel == 0:
        print("no per-kernel entry found: the listing is not this build's")
        return 1
    print(f"{len(tests)} entries, {per_kernel} per kernel: {'faults above' if found else 'no skip by output'}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
