#!/usr/bin/env bash
# Checks our own code without changing it: the layout by .clang-format, then
# .clang-tidy's checks on every translation unit of ours that the build compiles
# (compile_commands.json of the build folder, the generated headers already
# built). Usage: scripts/lint.sh [build folder, default build]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
cd "$root"

echo "lint: layout"
scripts/format.sh --check

echo "lint: clang-tidy"
# Our units as the build compiles them; the macOS-only Objective-C++ is not among them.
mapfile -t units < <(python3 - "$build/compile_commands.json" "$root" <<'PY'
import json, os, sys
commands, root = sys.argv[1], sys.argv[2]
own = tuple(os.path.join(root, folder) + os.sep for folder in ("source", "tools", "tests", "bench"))
files = {os.path.normpath(os.path.join(entry["directory"], entry["file"])) for entry in json.load(open(commands))}
print("\n".join(sorted(f for f in files if f.startswith(own))))
PY
)

# Headers are checked where our units include them, ours only. The build's
# warnings are the compiler's business, so clang's own stay out of this check.
printf '%s\n' "${units[@]}" \
    | xargs -P "$(nproc)" -n 1 clang-tidy-14 -p "$build" --quiet \
          --header-filter="^$root/(source|tools|tests|bench)/" --warnings-as-errors='*' \
          --extra-arg=-Wno-unknown-warning-option --extra-arg=-Wno-error \
    2> >(grep -v -E '^[0-9]+ warnings? generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^Use -system-headers' >&2)
echo "lint: ok"
