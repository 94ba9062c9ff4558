#!/usr/bin/env bash
# Packs the built bundles, stripped, into dist/Karvel-<version>-linux-x86_64.tar.gz
# with an install note and SHA256 sums, and what was stripped into
# Karvel-<version>-linux-x86_64-debug.tar.gz, laid out by GNU build-id. The same
# bundles give the same archives, byte for byte: sorted entries, fixed owners,
# modes and times, gzip without a time stamp.
#   scripts/make-dist.sh [BUILD_DIR] [OUTPUT_DIR]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
output="${2:-$root/dist}"
version="$(head -n 1 "$root/VERSION")"
name="Karvel-$version-linux-x86_64"

# Every file's time in the archive: the last change of the version, as the
# build's own compilation date is.
epoch="${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct -- VERSION 2>/dev/null || true)}"
epoch="${epoch:-0}"

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
"$root/scripts/strip-bundles.sh" "$build" "$stage/$name" "$stage/debug"
sed "s/@VERSION@/$version/g" "$root/scripts/dist-install.txt" > "$stage/$name/INSTALL.txt"
(cd "$stage/$name" && find Karvel.vst3 Karvel.lv2 INSTALL.txt -type f | LC_ALL=C sort | xargs sha256sum > SHA256SUMS)

mkdir -p "$output"
pack() {   # archive, folder, entries...
    local archive=$1 folder=$2
    shift 2
    tar --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner \
        --mode='u+rwX,go+rX,go-w' --format=gnu -C "$folder" -cf - "$@" | gzip -n -9 > "$archive.part"
    mv "$archive.part" "$archive"
    echo "$archive"
}
pack "$output/$name.tar.gz" "$stage" "$name"
# Unpacked into /usr/lib/debug (or a folder named to gdb's debug-file-directory).
pack "$output/$name-debug.tar.gz" "$stage/debug" .build-id
