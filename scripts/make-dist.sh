#!/usr/bin/env bash
# Packs the built bundles, stripped, into dist/Karvel-<version>-linux-x86_64.tar.gz
# with an install note and SHA256 sums, and what was stripped into
# Karvel-<version>-linux-x86_64-debug.tar.gz, laid out by GNU build-id. Given
# the aarch64 build too, it also writes Karvel-<version>-linux-aarch64.tar.gz
# and its debug archive: the VST3 bundle in both holds both architectures'
# binaries, the LV2 bundle only its archive's. The same bundles give the same
# archives, byte for byte: sorted entries, fixed owners, modes and times, gzip
# without a time stamp.
#   scripts/make-dist.sh [BUILD_DIR] [OUTPUT_DIR] [AARCH64_BUILD_DIR]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
output="${2:-$root/dist}"
aarch64_build="${3:-}"
version="$(head -n 1 "$root/VERSION")"

# Every file's time in the archive: the last change of the version, as the
# build's own compilation date is.
epoch="${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct -- VERSION 2>/dev/null || true)}"
epoch="${epoch:-0}"

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
architectures=(x86_64)
"$root/scripts/strip-bundles.sh" "$build" "$stage/x86_64/bundles" "$stage/x86_64/debug"
if [[ -n "$aarch64_build" ]]; then
    architectures+=(aarch64)
    "$root/scripts/strip-bundles.sh" "$aarch64_build" "$stage/aarch64/bundles" "$stage/aarch64/debug"
    # One VST3 bundle for both: a host picks the folder of its own architecture.
    cp -R "$stage/aarch64/bundles/Karvel.vst3/Contents/aarch64-linux" "$stage/x86_64/bundles/Karvel.vst3/Contents/"
    rm -rf "$stage/aarch64/bundles/Karvel.vst3"
    cp -R "$stage/x86_64/bundles/Karvel.vst3" "$stage/aarch64/bundles/"
fi

mkdir -p "$output"
pack() {   # archive, folder, entries...
    local archive=$1 folder=$2
    shift 2
    tar --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner \
        --mode='u+rwX,go+rX,go-w' --format=gnu -C "$folder" -cf - "$@" | gzip -n -9 > "$archive.part"
    mv "$archive.part" "$archive"
    echo "$archive"
}
for architecture in "${architectures[@]}"; do
    name="Karvel-$version-linux-$architecture"
    mv "$stage/$architecture/bundles" "$stage/$architecture/$name"
    folder="$stage/$architecture/$name"
    description="x86-64"
    [[ "$architecture" == aarch64 ]] && description="64-bit ARM, aarch64"
    # The note on the two architectures only where the VST3 bundle holds both;
    # the title's rule as long as the title.
    both='/^@\(END_\)\{0,1\}BOTH_ARCHITECTURES@$/d'
    [[ ${#architectures[@]} -eq 2 ]] || both='/^@BOTH_ARCHITECTURES@$/,/^@END_BOTH_ARCHITECTURES@$/d'
    sed -e "s/@VERSION@/$version/g" -e "s/@ARCH@/$architecture/g" -e "s/@ARCH_NAME@/$description/g" -e "$both" \
        "$root/scripts/dist-install.txt" | awk 'NR == 1 { title = $0 } NR == 2 { $0 = title; gsub(/./, "=") } { print }' \
        > "$folder/INSTALL.txt"
    (cd "$folder" && find Karvel.vst3 Karvel.lv2 INSTALL.txt -type f | LC_ALL=C sort | xargs sha256sum > SHA256SUMS)
    pack "$output/$name.tar.gz" "$stage/$architecture" "$name"
    # Unpacked into /usr/lib/debug (or a folder named to gdb's debug-file-directory).
    pack "$output/$name-debug.tar.gz" "$stage/$architecture/debug" .build-id
done
