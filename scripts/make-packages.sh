#!/usr/bin/env bash
# Builds dist/karvel_<version>_amd64.deb and dist/karvel-<version>.x86_64.rpm
# with CPack's DEB and RPM generators (packaging/CPackConfig.cmake). They
# install the built bundles, stripped, as /usr/lib/vst3/Karvel.vst3 and
# /usr/lib/lv2/Karvel.lv2. The same bundles give the same packages, byte for
# byte: every time in them is SOURCE_DATE_EPOCH.
#   scripts/make-packages.sh [BUILD_DIR] [OUTPUT_DIR]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
output="${2:-$root/dist}"
version="$(head -n 1 "$root/VERSION")"

epoch="${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct -- VERSION 2>/dev/null || true)}"
export SOURCE_DATE_EPOCH="${epoch:-0}"

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
"$root/scripts/strip-bundles.sh" "$build" "$stage/bundles" "$stage/debug"
mkdir -p "$stage/root/usr/lib/vst3" "$stage/root/usr/lib/lv2" "$stage/docs"
mv "$stage/bundles/Karvel.vst3" "$stage/root/usr/lib/vst3/"
mv "$stage/bundles/Karvel.lv2" "$stage/root/usr/lib/lv2/"
cp "$root/packaging/copyright" "$stage/docs/copyright"
gzip -n -9 -c "$root/packaging/changelog" > "$stage/docs/changelog.gz"
chmod -R u=rwX,go=rX "$stage/root" "$stage/docs"

mkdir -p "$output"
for generator in DEB RPM; do
    (cd "$stage" && KARVEL_STAGE="$stage/root" KARVEL_DOCS="$stage/docs" KARVEL_VERSION="$version" \
        KARVEL_OUTPUT="$stage/out" cpack -G "$generator" --config "$root/packaging/CPackConfig.cmake" \
        > "$stage/cpack.log" 2>&1) \
        || { cat "$stage/cpack.log" >&2; echo "make-packages: cpack -G $generator failed" >&2; exit 1; }
done

for package in "karvel_${version}_amd64.deb" "karvel-${version}.x86_64.rpm"; do
    if [[ ! -f "$stage/out/$package" ]]; then
        echo "make-packages: cpack wrote no $package" >&2
        exit 1
    fi
    mv "$stage/out/$package" "$output/$package"
    echo "$output/$package"
done
