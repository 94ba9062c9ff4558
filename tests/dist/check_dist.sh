#!/usr/bin/env bash
# The release archives as a user meets them: made twice from the same bundles
# they are the same bytes; unpacked and installed as their note says into an
# empty home, their sums check and both bundles load and render from there,
# alike. Given the aarch64 build, its render tool and qemu-aarch64's root, the
# aarch64 archive is checked the same way, its bundles loaded under emulation,
# and its renders must equal the x86-64 ones byte for byte.
#   check_dist.sh ROOT BUILD_DIR RENDER_TOOL [AARCH64_BUILD_DIR AARCH64_RENDER_TOOL QEMU_ROOT]
set -euo pipefail
root=$1 build=$2 render=$3
aarch64_build=${4:-} aarch64_render=${5:-} qemu_root=${6:-}

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$root/scripts/make-dist.sh" "$build" "$work/first" $aarch64_build > "$work/first.txt"
"$root/scripts/make-dist.sh" "$build" "$work/second" $aarch64_build > "$work/second.txt"
expected=2
[[ -n "$aarch64_build" ]] && expected=4
[[ $(wc -l < "$work/first.txt") -eq $expected ]] || { echo "expected $expected archives:"; cat "$work/first.txt"; exit 1; }
while read -r archive; do
    cmp "$archive" "$work/second/$(basename "$archive")" || { echo "two archives of the same bundles differ"; exit 1; }
    echo "archive: $(basename "$archive"), $(stat -c %s "$archive") bytes, made twice alike"
done < "$work/first.txt"

machine() { readelf -h "$1" | awk -F: '/Machine:/ { gsub(/^ +/, "", $2); print $2 }'; }
build_id() { readelf -n "$1" | awk '/Build ID:/ { print $3 }'; }

# Where gdb finds the engine's block function, given a debug-file directory.
where() {   # binary, debug-file directory
    gdb -nx -batch -ex "set debug-file-directory $2" -ex "file $1" -ex "info line CDSP::processBlock" 2>&1
}

# A shipped binary carries no debug information and no symbol table of its
# own; its build-id names a file of the debug folder, from which gdb finds a
# function of ours with its source line, and without which it finds nothing.
check_stripped() {   # binary, unpacked debug archive
    local binary=$1 debug_dir=$2 id file
    if readelf -S -W "$binary" | grep -qE ' \.(symtab|debug_[a-z_]+) '; then
        echo "$binary still has a symbol table or debug information"; exit 1
    fi
    id=$(build_id "$binary")
    file="$debug_dir/.build-id/${id:0:2}/${id:2}.debug"
    [[ -f "$file" && "$(build_id "$file")" == "$id" ]] || { echo "no debug file with build-id $id for $binary"; exit 1; }
    where "$binary" "$debug_dir" | grep -q 'source/engine/CDSP.cpp"' \
        || { echo "gdb finds no source line for CDSP::processBlock in $binary:"; where "$binary" "$debug_dir"; exit 1; }
    if where "$binary" "$work/no-debug" | grep -q 'CDSP.cpp'; then
        echo "$binary gives gdb its source lines without the debug archive"; exit 1
    fi
}

# Unpacks an archive as a user does and checks what it holds; prints the folder.
unpack() {   # architecture
    local architecture=$1 first package
    first=$(grep -- "-linux-$architecture.tar.gz$" "$work/first.txt") || { echo "no $architecture archive" >&2; exit 1; }
    grep -qx -- "${first%.tar.gz}-debug.tar.gz" "$work/first.txt" || { echo "no debug archive beside $first" >&2; exit 1; }
    mkdir -p "$work/unpacked-$architecture"
    tar -xzf "$first" -C "$work/unpacked-$architecture"
    package="$work/unpacked-$architecture/$(basename "$first" .tar.gz)"
    for file in INSTALL.txt SHA256SUMS Karvel.vst3 Karvel.lv2; do
        [[ -e "$package/$file" ]] || { echo "the archive has no $file" >&2; exit 1; }
    done
    (cd "$package" && sha256sum --quiet -c SHA256SUMS) >&2
    echo "$package"
}
first=$(sed -n 1p "$work/first.txt")
debug=$(sed -n 2p "$work/first.txt")
package=$(unpack x86_64)
mkdir -p "$work/home"

mkdir -p "$work/debug" "$work/no-debug"
tar -xzf "$debug" -C "$work/debug"
mapfile -t binaries < <(find "$package" -type f \( -path '*/Contents/x86_64-linux/*.so' -o -path '*.lv2/*.so' \) \
                        | LC_ALL=C sort)
[[ ${#binaries[@]} -eq 2 ]] || { echo "expected one binary in each bundle, found: ${binaries[*]}"; exit 1; }
for binary in "${binaries[@]}"; do
    check_stripped "$binary" "$work/debug"
done
echo "both binaries stripped; gdb reads their functions and lines from the debug archive"
export HOME="$work/home"
(cd "$package" && grep -E '^\s+(mkdir|cp) ' INSTALL.txt | sh -e)

"$render" --plugin "$HOME/.vst3/Karvel.vst3" --info > "$work/vst3.json"
"$render" --plugin "$HOME/.lv2/Karvel.lv2" --info > "$work/lv2.json"
grep -q '"Amount"' "$work/vst3.json" && grep -q '"Amount"' "$work/lv2.json" \
    || { echo "an installed bundle lists no Amount parameter"; exit 1; }

# A short loop of noise through each installed bundle: the same samples out.
python3 - "$work/in.wav" <<'PY'
import random, struct, sys, wave
random.seed(7)
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(48000)
    w.writeframes(b"".join(struct.pack("<h", random.randint(-20000, 20000)) for _ in range(2 * 24000)))
PY
"$render" --plugin "$HOME/.vst3/Karvel.vst3" --in "$work/in.wav" --out "$work/vst3.wav" --set Amount=0.8
"$render" --plugin "$HOME/.lv2/Karvel.lv2" --in "$work/in.wav" --out "$work/lv2.wav" --set Amount=0.8
cmp "$work/vst3.wav" "$work/lv2.wav" || { echo "the installed bundles render differently"; exit 1; }
cmp -s "$work/in.wav" "$work/vst3.wav" && { echo "the render left the input unchanged"; exit 1; }
echo "both installed bundles load and render the same samples"

[[ -n "$aarch64_build" ]] || exit 0

# Both archives carry the one VST3 bundle, with both architectures' binaries.
aarch64_package=$(unpack aarch64)
diff -r "$package/Karvel.vst3" "$aarch64_package/Karvel.vst3" \
    || { echo "the two archives carry different VST3 bundles"; exit 1; }
for pair in "x86_64-linux/Karvel.so:Advanced Micro Devices X86-64" "aarch64-linux/Karvel.so:AArch64"; do
    binary="$package/Karvel.vst3/Contents/${pair%%:*}"
    [[ -f "$binary" && "$(machine "$binary")" == "${pair#*:}" ]] \
        || { echo "the VST3 bundle has no ${pair#*:} binary at Contents/${pair%%:*}"; exit 1; }
done
[[ "$(machine "$aarch64_package/Karvel.lv2/libKarvel.so")" == AArch64 ]] \
    || { echo "the aarch64 archive's LV2 binary is not an aarch64 one"; exit 1; }

# The aarch64 binaries are stripped the same way, each with its debug file.
aarch64_debug=$(grep -- "-linux-aarch64-debug.tar.gz$" "$work/first.txt")
mkdir -p "$work/debug-aarch64"
tar -xzf "$aarch64_debug" -C "$work/debug-aarch64"
for binary in "$aarch64_package/Karvel.vst3/Contents/aarch64-linux/Karvel.so" "$aarch64_package/Karvel.lv2/libKarvel.so"; do
    check_stripped "$binary" "$work/debug-aarch64"
done
echo "the aarch64 binaries stripped; gdb reads their functions and lines from the debug archive"

# Installed into a home of its own, loaded and rendered under emulation.
export HOME="$work/home-aarch64"
mkdir -p "$HOME"
(cd "$aarch64_package" && grep -E '^\s+(mkdir|cp) ' INSTALL.txt | sh -e)
emulated() { qemu-aarch64 -L "$qemu_root" "$aarch64_render" "$@"; }
emulated --plugin "$HOME/.vst3/Karvel.vst3" --in "$work/in.wav" --out "$work/vst3-aarch64.wav" --set Amount=0.8
emulated --plugin "$HOME/.lv2/Karvel.lv2" --in "$work/in.wav" --out "$work/lv2-aarch64.wav" --set Amount=0.8
for format in vst3 lv2; do
    cmp "$work/$format.wav" "$work/$format-aarch64.wav" \
        || { echo "the installed aarch64 $format bundle renders other bits than the x86-64 one"; exit 1; }
done
echo "the installed aarch64 bundles load under emulation and render the x86-64 bits"
