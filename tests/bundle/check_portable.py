#!/usr/bin/env python3
"""Checks that a plug-in binary loads on stock Linux distributions: it needs
only libraries that every desktop has under the same name, no C library symbol
newer than the oldest distribution we support, and it exports its format's
entry points and nothing else.

usage: check_portable.py [--machine NAME] BINARY ENTRY_POINT...
   --machine: the architecture readelf must name (AArch64, say)
"""
import re
import subprocess
import sys

# The C library's own libraries, and the desktop libraries that keep one name
# across distributions.
ALLOWED_LIBRARIES = {
    "libc.so.6", "libm.so.6", "libmvec.so.1", "libdl.so.2", "libpthread.so.0", "librt.so.1",
    "libfreetype.so.6", "libfontconfig.so.1", "libpng16.so.16", "libz.so.1", "libexpat.so.1",
}
# Each architecture's program loader, and the binutils that read its symbols.
MACHINES = {
    "Advanced Micro Devices X86-64": ("ld-linux-x86-64.so.2", ""),
    "AArch64": ("ld-linux-aarch64.so.1", "aarch64-linux-gnu-"),
}
# Ubuntu 22.04 LTS ships the C library 2.35.
NEWEST_GLIBC = (2, 35)


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def machine(binary):
    return re.search(r"Machine:\s+(.+)", run("readelf", "-h", binary)).group(1).strip()


def needed_libraries(binary):
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", run("readelf", "-d", "-W", binary))


def glibc_versions(binary, tools):
    """Every GLIBC_x.y version that the binary's imported symbols ask for."""
    versions = set()
    for line in run(tools + "objdump", "-T", "-w", binary).splitlines():
        if "*UND*" in line:
            match = re.search(r"\bGLIBC_(\d+)\.(\d+)(?:\.(\d+))?\b", line)
            if match:
                versions.add((int(match.group(1)), int(match.group(2)), line.split()[-1]))
    return versions


def exported_symbols(binary, tools):
    lines = run(tools + "nm", "-D", "--defined-only", binary).splitlines()
    return sorted(line.split()[-1] for line in lines if line.strip())


def main():
    arguments = sys.argv[1:]
    expected_machine = None
    if arguments[:1] == ["--machine"] and len(arguments) > 1:
        expected_machine, arguments = arguments[1], arguments[2:]
    if len(arguments) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    binary, entry_points = arguments[0], sorted(arguments[1:])
    problems = []
    architecture = machine(binary)
    if expected_machine and architecture != expected_machine:
        problems.append(f"is built for {architecture}, not {expected_machine}")
    if architecture not in MACHINES:
        print(f"{binary}: built for {architecture}, which this check does not know", file=sys.stderr)
        return 1
    loader, tools = MACHINES[architecture]

    for library in needed_libraries(binary):
        if library not in ALLOWED_LIBRARIES | {loader}:
            problems.append(f"needs {library}, which is not on every {architecture} distribution under that name")

    versions = sorted(glibc_versions(binary, tools))
    for major, minor, symbol in versions:
        if (major, minor) > NEWEST_GLIBC:
            problems.append(f"imports {symbol} from GLIBC_{major}.{minor}, newer than "
                            f"GLIBC_{NEWEST_GLIBC[0]}.{NEWEST_GLIBC[1]}")

    exports = exported_symbols(binary, tools)
    if exports != entry_points:
        shown = " ".join(exports[:20]) + (" ..." if len(exports) > 20 else "")
        problems.append(f"exports {len(exports)} symbols ({shown}); expected only {' '.join(entry_points)}")

    print(f"{binary} ({architecture}): needs {', '.join(needed_libraries(binary))}")
    if versions:
        print(f"{binary}: newest C library symbol {versions[-1][2]} (GLIBC_{versions[-1][0]}.{versions[-1][1]})")
    for problem in problems:
        print(f"{binary}: {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
