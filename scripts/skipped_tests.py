"""Prints what a ctest run skipped and why, one line each: the entries that
ctest marked skipped, with the reason their output gives, and the tests that
pytest skipped inside an entry that ran (pytest -rs prints them).

    skipped_tests.py LABEL CTEST_JUNIT_XML
"""

import re
import sys
import xml.etree.ElementTree as ElementTree

PYTEST_SKIP = re.compile(r"^SKIPPED \[\d+\] (.*)$")


def reason(output):
    lines = output.splitlines()
    for k, line in enumerate(lines):
        if line.startswith("SKIPPED: "):
            return line[len("SKIPPED: "):]
        if line.endswith(": Skipped") and k + 1 < len(lines):  # GoogleTest's GTEST_SKIP()
            return lines[k + 1]
    return "no reason given"


def main():
    label, junit = sys.argv[1:3]
    for case in ElementTree.parse(junit).getroot().iter("testcase"):
        output = case.findtext("system-out") or ""
        name = case.get("name")
        if case.get("status") in ("notrun", "skipped") or case.find("skipped") is not None:
            print(f"{label}: {name}: {reason(output)}")
        for line in output.splitlines():
            match = PYTEST_SKIP.match(line)
            if match:
                print(f"{label}: {name}: {match.group(1)}")


if __name__ == "__main__":
    main()
