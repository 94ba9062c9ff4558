#!/usr/bin/env bash
# Packs the built bundles into dist/Karvel-<version>-linux-x86_64.tar.gz with an
# install note and SHA256 sums. The same bundles give the same archive, byte for
# byte: sorted entries, fixed owners, modes and times, gzip without a time stamp.
#   scripts/make-dist.sh [BUILD_DIR] [OUTPUT_DIR]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
output="${2:-$root/dist}"
version="$(head -n 1 "$root/VERSION")"
name="Karvel-$version-linux-x86_64"

for bundle in Karvel.vst3 Karvel.lv2; do
    if [[ ! -d "$build/$bundle" ]]; then
        echo "make-dist: $build/$bundle is missing; build first (make dist does)" >&2
        exit 1
    fi
done

# Every file's time in the archive: the last change of the version, as the
# build's own compilation date is.
epoch="${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct -- VERSION 2>/dev/null || true)}"
epoch="${epoch:-0}"

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/$name"
cp -RL "$build/Karvel.vst3" "$build/Karvel.lv2" "$stage/$name/"
sed "s/@VERSION@/$version/g" "$root/scripts/dist-install.txt" > "$stage/$name/INSTALL.txt"
(cd "$stage/$name" && find Karvel.vst3 Karvel.lv2 INSTALL.txt -type f | LC_ALL=C sort | xargs sha256sum > SHA256SUMS)

mkdir -p "$output"
archive="$output/$name.tar.gz"
tar --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner \
    --mode='u+rwX,go+rX,go-w' --format=gnu -C "$stage" -cf - "$name" | gzip -n -9 > "$archive.part"
mv "$archive.part" "$archive"
echo "$archive"
