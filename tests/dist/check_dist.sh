#!/usr/bin/env bash
# The release archive as a user meets it: made twice from the same bundles it
# is the same bytes; unpacked and installed as its note says into an empty
# home, its sums check and both bundles load and render from there, alike.
#   check_dist.sh ROOT BUILD_DIR RENDER_TOOL
set -euo pipefail
root=$1 build=$2 render=$3

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$root/scripts/make-dist.sh" "$build" "$work/first" > "$work/first.txt"
"$root/scripts/make-dist.sh" "$build" "$work/second" > "$work/second.txt"
first=$(sed -n 1p "$work/first.txt")
debug=$(sed -n 2p "$work/first.txt")
[[ "$debug" == "${first%.tar.gz}-debug.tar.gz" ]] || { echo "no debug archive beside $first"; exit 1; }
for archive in "$first" "$debug"; do
    cmp "$archive" "$work/second/$(basename "$archive")" || { echo "two archives of the same bundles differ"; exit 1; }
    echo "archive: $(basename "$archive"), $(stat -c %s "$archive") bytes, made twice alike"
done

# Unpack as a user does, then follow the install note.
mkdir -p "$work/unpacked" "$work/home"
tar -xzf "$first" -C "$work/unpacked"
package="$work/unpacked/$(basename "$first" .tar.gz)"
for file in INSTALL.txt SHA256SUMS Karvel.vst3 Karvel.lv2; do
    [[ -e "$package/$file" ]] || { echo "the archive has no $file"; exit 1; }
done
(cd "$package" && sha256sum --quiet -c SHA256SUMS)

# The shipped binaries carry no debug information and no symbol table of their
# own; each build-id names a file of the debug archive, from which gdb finds a
# function of ours with its source line, and without which it finds nothing.
mkdir -p "$work/debug" "$work/no-debug"
tar -xzf "$debug" -C "$work/debug"
build_id() { readelf -n "$1" | awk '/Build ID:/ { print $3 }'; }
mapfile -t binaries < <(find "$package" -type f -name '*.so' | LC_ALL=C sort)
[[ ${#binaries[@]} -eq 2 ]] || { echo "expected one binary in each bundle, found: ${binaries[*]}"; exit 1; }
for binary in "${binaries[@]}"; do
    if readelf -S -W "$binary" | grep -qE ' \.(symtab|debug_[a-z_]+) '; then
        echo "$binary still has a symbol table or debug information"; exit 1
    fi
    id=$(build_id "$binary")
    file="$work/debug/.build-id/${id:0:2}/${id:2}.debug"
    [[ -f "$file" && "$(build_id "$file")" == "$id" ]] || { echo "no debug file with build-id $id for $binary"; exit 1; }
    where() {
        gdb -nx -batch -ex "set debug-file-directory $1" -ex "file $binary" -ex "info line CDSP::processBlock" 2>&1
    }
    where "$work/debug" | grep -q 'source/engine/CDSP.cpp"' \
        || { echo "gdb finds no source line for CDSP::processBlock in $binary:"; where "$work/debug"; exit 1; }
    if where "$work/no-debug" | grep -q 'CDSP.cpp'; then
        echo "$binary gives gdb its source lines without the debug archive"; exit 1
    fi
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
