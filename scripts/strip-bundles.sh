#!/usr/bin/env bash
# Copies the built bundles into a staging folder with their binaries stripped
# of debug information and of every symbol they do not export, and keeps what
# was stripped apart, named by GNU build-id (.build-id/xx/yyyy.debug) as gdb,
# eu-stack and the distributions' debug packages look for it. The same bundles
# give the same bytes.
#   strip-bundles.sh BUILD_DIR STAGE_DIR DEBUG_DIR
set -euo pipefail

build=$1 stage=$2 debug=$3

for bundle in Karvel.vst3 Karvel.lv2; do
    if [[ ! -d "$build/$bundle" ]]; then
        echo "strip-bundles: $build/$bundle is missing; build first" >&2
        exit 1
    fi
done

mkdir -p "$stage" "$debug"
cp -RL "$build/Karvel.vst3" "$build/Karvel.lv2" "$stage/"
# Plain permissions whatever the build's umask was: folders 755, files 644.
chmod -R u=rwX,go=rX "$stage"

build_id() {
    readelf -n "$1" | awk '/Build ID:/ { print $3 }'
}

# The binutils for the binary's own architecture.
binutils_prefix() {
    case "$(readelf -h "$1" | awk -F: '/Machine:/ { gsub(/^ +/, "", $2); print $2 }')" in
        AArch64) echo aarch64-linux-gnu- ;;
        *) echo "" ;;
    esac
}

while IFS= read -r -d '' binary; do
    id=$(build_id "$binary")
    if [[ ! "$id" =~ ^[0-9a-f]{3,}$ ]]; then
        echo "strip-bundles: $binary has no GNU build-id" >&2
        exit 1
    fi
    file="$debug/.build-id/${id:0:2}/${id:2}.debug"
    mkdir -p "$(dirname "$file")"
    tools=$(binutils_prefix "$binary")
    "${tools}objcopy" --only-keep-debug --compress-debug-sections=zlib "$binary" "$file"
    chmod 644 "$file"
    "${tools}strip" --strip-unneeded --remove-section=.comment "$binary"
    if [[ "$(build_id "$binary")" != "$id" ]]; then
        echo "strip-bundles: stripping changed the build-id of $binary" >&2
        exit 1
    fi
done < <(find "$stage" -type f -name '*.so' -print0 | LC_ALL=C sort -z)
