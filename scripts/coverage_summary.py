#!/usr/bin/env python3
"""Lines and branches reached, for source/ as a whole, each folder and each
file, from gcovr's JSON summary (scripts/coverage.sh)."""
import json
import sys


def percent(covered, total):
    return f"{100.0 * covered / total:5.1f} %" if total else "    -  "


def row(name, counts):
    lines_covered, lines, branches_covered, branches = counts
    return (f"{name:<40} {percent(lines_covered, lines)} {lines_covered:>5}/{lines:<5}"
            f" {percent(branches_covered, branches)} {branches_covered:>5}/{branches:<5}")


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        summary = json.load(f)
    files = {}
    for entry in summary["files"]:
        files[entry["filename"]] = (entry["line_covered"], entry["line_total"],
                                    entry["branch_covered"], entry["branch_total"])
    folders = {}
    for name, counts in files.items():
        folder = name.rsplit("/", 1)[0] + "/"
        folders[folder] = tuple(a + b for a, b in zip(folders.get(folder, (0, 0, 0, 0)), counts))
    everything = tuple(sum(column) for column in zip(*files.values())) if files else (0, 0, 0, 0)

    print(f"{'':<40} {'lines':<19} {'branches'}")
    print(row("source/", everything))
    for folder in sorted(folders):
        print(row(folder, folders[folder]))
    print()
    for name in sorted(files):
        print(row(name, files[name]))


if __name__ == "__main__":
    main()
