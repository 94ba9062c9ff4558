#!/usr/bin/env python3
"""Runs Steinberg's VST3 validator on the bundle and accepts exactly one known failure.

The plug-in's one program has an empty name on purpose: saved projects and
hosts rely on it. The validator's "Scan Programs" test reports that as an
error, so that test, failing for that reason only, is the one allowed failure.
Any other failing test, any other error, a crash or a different count fails.
"""

import re
import subprocess
import sys

ALLOWED_FAILURE = "Scan Programs"
ALLOWED_ERROR = re.compile(r"^ERROR: Programlist \d+->Program \d+: has no name!*$")
RESULT_LINE = re.compile(r"^Result: (\d+) tests passed, (\d+) tests failed$")
PASSED_MARK = "[Succeeded]"
FAILED_MARK = "[XXXXXXX Failed]"
# The validator exits with -1 whenever a test fails.
EXIT_WITH_FAILURES = 255


def parse_tests(lines):
    """Returns the "[Name] ... [result]" blocks as (name, passed, error lines),
    and the error lines printed outside any block."""
    tests, stray = [], []
    name, errors = None, []
    for line in lines:
        if line in (PASSED_MARK, FAILED_MARK):
            tests.append((name, line == PASSED_MARK, errors))
            name, errors = None, []
        elif line.startswith("[") and line.endswith("]"):
            stray += errors
            name, errors = line[1:-1], []
        elif line.startswith("ERROR"):
            (errors if name is not None else stray).append(line)
    return tests, stray + errors


def problems_in(output, exit_code):
    lines = [line.rstrip() for line in output.splitlines()]
    problems = []

    if exit_code < 0:
        problems.append(f"the validator crashed (signal {-exit_code})")
    elif exit_code != EXIT_WITH_FAILURES:
        problems.append(f"exit code {exit_code}, expected {EXIT_WITH_FAILURES} (one failing test)")

    results = [m for m in map(RESULT_LINE.match, lines) if m]
    if len(results) != 1:
        return problems + [f"expected one 'Result: N tests passed, M tests failed' line, found {len(results)}"]
    passed, failed = int(results[0].group(1)), int(results[0].group(2))
    print(f"validator reports {passed} passing and {failed} failing tests")
    if passed == 0:
        problems.append("no test passed")
    if failed != 1:
        problems.append(f"{failed} tests failed, expected exactly 1")

    tests, stray_errors = parse_tests(lines)
    failures = [test for test in tests if not test[1]]
    if len(tests) - len(failures) != passed or len(failures) != failed:
        problems.append(f"the result line does not match the {len(tests)} test blocks printed")
    for name, _, errors in failures:
        if name != ALLOWED_FAILURE:
            problems.append(f"test '{name}' failed: {errors}")
        elif not errors or not all(ALLOWED_ERROR.match(error) for error in errors):
            problems.append(f"'{ALLOWED_FAILURE}' failed for another reason: {errors}")

    # Errors outside any test block, e.g. from the compatibility check, count too.
    if stray_errors:
        problems.append(f"errors outside the tests: {stray_errors}")
    return problems


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: check_validator.py VALIDATOR BUNDLE")
    validator, bundle = sys.argv[1:]
    run = subprocess.run([validator, bundle], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         text=True, errors="replace", check=False)
    problems = problems_in(run.stdout, run.returncode)
    if problems:
        print(run.stdout)
        print("\n".join(f"FAIL: {problem}" for problem in problems))
        sys.exit(1)
    print(f"validator: only '{ALLOWED_FAILURE}' fails, on the unnamed program")


if __name__ == "__main__":
    main()
