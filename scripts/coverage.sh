#!/usr/bin/env bash
# `make coverage`: builds the `coverage` preset (build-coverage/: gcov counters
# in source/ at -O0), runs the tests that exercise source/ and writes what they
# reached: build-coverage/coverage/index.html (each file's lines and branches)
# and build-coverage/coverage/summary.txt (lines and branches by folder and file).
# The artwork checks (Python, no code of source/), the release archive and
# package checks and the configure checks are left out: they reach nothing that
# the others do not, and take most of the time.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-coverage"
report="$build/coverage"
cd "$root"

test -f "$build/build.ninja" || cmake --preset coverage
nice cmake --build "$build"

# Counters start at zero: earlier runs and the build's own Turtle step, which
# loads the LV2 bundle, have written some already.
find "$build" -name '*.gcda' -delete

# Each process, the hosts that load the bundles included, writes its counters
# when it exits normally; a failing test still leaves a report of what ran.
# The render tool's window snapshots are left out here: in this build the
# bundle stays mapped after the host closes it, and the framework's libcurl
# handle, released at exit, unloads it under its own code. The window's
# drawing is reached by the editor's tests all the same.
status=0
(cd "$build" && nice xvfb-run -a ctest --output-on-failure -j2 \
    -L '^(unit|maths|concurrency|load|render|bundle)$' -E '^RenderSnapshot\.') || status=$?

rm -rf "$report"
mkdir -p "$report"
# Branches that only the compiler's exception handling adds, and those on lines
# without code, are not the source's own decisions and are left out.
gcovr_options=(--root "$root" --object-directory "$build" --filter "$root/source/"
               --exclude-throw-branches --exclude-unreachable-branches -j 2)
gcovr "${gcovr_options[@]}" --html-details "$report/index.html" \
      --html-title "Karvel: lines and branches of source/ reached by the tests" \
      --json-summary "$report/summary.json" --txt "$report/lines.txt"
gcovr "${gcovr_options[@]}" --txt "$report/branches.txt" --branches
python3 scripts/coverage_summary.py "$report/summary.json" | tee "$report/summary.txt"
echo "coverage: $report/index.html"
exit "$status"
