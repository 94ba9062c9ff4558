#!/usr/bin/env bash
# The engine's block path on both architectures: every case's digest is the
# same on every path of both builds, and both builds run the same cases.
#   compare_digests.sh X86_DIGEST_PROGRAM QEMU_ROOT AARCH64_DIGEST_PROGRAM
set -euo pipefail
x86=$1 qemu_root=$2 aarch64=$3

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$x86" > "$work/x86_64.txt"
qemu-aarch64 -L "$qemu_root" "$aarch64" > "$work/aarch64.txt"
cat "$work/x86_64.txt" "$work/aarch64.txt"

cases() { awk '{ print $1 }' "$1" | sort -u; }
[[ -s "$work/x86_64.txt" ]] && diff <(cases "$work/x86_64.txt") <(cases "$work/aarch64.txt") \
    || { echo "the two builds do not run the same cases"; exit 1; }
grep -q ' neon ' "$work/aarch64.txt" || { echo "the aarch64 build has no NEON path"; exit 1; }
differing=$(cat "$work/x86_64.txt" "$work/aarch64.txt" | awk '{ print $1, $3 }' | sort -u | awk '{ print $1 }' | uniq -d)
if [[ -n "$differing" ]]; then
    echo "the paths compute other bits in: $differing"
    exit 1
fi
echo "every path of both builds computes the same bits in every case"
