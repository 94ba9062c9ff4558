#!/usr/bin/env python3
"""Checks that a plug-in binary loads on stock Linux distributions: it needs
only libraries that every desktop has under the same name, no C library symbol
newer than the oldest distribution we support, and it exports its format's
entry points and nothing else.

usage: check_portable.py BINARY ENTRY_POINT...
"""
import re
import subprocess
import sys

# The C library's own libraries, and the desktop libraries that keep one name
# across distributions.
ALLOWED_LIBRARIES = {
    "libc.so.6", "libm.so.6", "libmvec.so.1", "libdl.so.2", "libpthread.so.0", "librt.so.1",
    "ld-linux-x86-64.so.2",
    "libfreetype.so.6", "libfontconfig.so.1", "libpng16.so.16", "libz.so.1", "libexpat.so.1",
}
# Ubuntu 22.04 LTS ships the C library 2.35.
NEWEST_GLIBC = (2, 35)


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def needed_libraries(binary):
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", run("readelf", "-d", "-W", binary))


def glibc_versions(binary):
    """Every GLIBC_x.y version that the binary's imported symbols ask for."""
    versions = set()
    for line in run("objdump", "-T", "-w", binary).splitlines():
        if "*UND*" in line:
            match = re.search(r"\bGLIBC_(\d+)\.(\d+)(?:\.(\d+))?\b", line)
            if match:
                versions.add((int(match.group(1)), int(match.group(2)), line.split()[-1]))
    return versions


def exported_symbols(binary):
    lines = run("nm", "-D", "--defined-only", binary).splitlines()
    return sorted(line.split()[-1] for line in lines if line.strip())


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    binary, entry_points = sys.argv[1], sorted(sys.argv[2:])
    problems = []

    for library in needed_libraries(binary):
        if library not in ALLOWED_LIBRARIES:
            problems.append(f"needs {library}, which is not on every distribution under that name")

    for major, minor, symbol in sorted(glibc_versions(binary)):
        if (major, minor) > NEWEST_GLIBC:
            problems.append(f"imports {symbol} from GLIBC_{major}.{minor}, newer than "
                            f"GLIBC_{NEWEST_GLIBC[0]}.{NEWEST_GLIBC[1]}")

    exports = exported_symbols(binary)
    if exports != entry_points:
        shown = " ".join(exports[:20]) + (" ..." if len(exports) > 20 else "")
        problems.append(f"exports {len(exports)} symbols ({shown}); expected only {' '.join(entry_points)}")

    print(f"{binary}: needs {', '.join(needed_libraries(binary))}")
    for problem in problems:
        print(f"{binary}: {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
