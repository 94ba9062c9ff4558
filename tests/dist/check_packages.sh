#!/usr/bin/env bash
# The .deb and the .rpm as a distribution and a user meet them: made twice from
# the same bundles they are the same bytes; lintian passes the .deb; rpm shows
# the right files and requirements; the .deb installed into a throwaway root
# gives two bundles that load and render alike, and its removal leaves
# nothing behind.
#   check_packages.sh ROOT BUILD_DIR RENDER_TOOL
set -euo pipefail
root=$1 build=$2 render=$3
version="$(head -n 1 "$root/VERSION")"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

"$root/scripts/make-packages.sh" "$build" "$work/first" > /dev/null
"$root/scripts/make-packages.sh" "$build" "$work/second" > /dev/null
deb="$work/first/karvel_${version}_amd64.deb"
rpm="$work/first/karvel-${version}.x86_64.rpm"
for package in "$deb" "$rpm"; do
    cmp "$package" "$work/second/$(basename "$package")" || fail "two packages of the same bundles differ"
    echo "package: $(basename "$package"), $(stat -c %s "$package") bytes, made twice alike"
done

echo "lintian:"
status=0
lintian --fail-on error,warning --display-info --tag-display-limit 0 "$deb" > "$work/lintian.txt" 2>&1 || status=$?
grep -v 'running with root privileges' "$work/lintian.txt" || true
[[ $status -eq 0 ]] || fail "lintian finds fault with the .deb"

# Debian's fields: the dependencies come from the bundles' needed libraries.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libfreetype6 libfontconfig1 libpng16-16 zlib1g libexpat1; do
    grep -qE "(^|, )$library( |,|$)" <<< "$depends" || fail "Depends lacks $library: $depends"
done
[[ "$(dpkg-deb -f "$deb" Recommends)" == "libcurl4" ]] || fail "the .deb does not recommend libcurl4"
for field in Maintainer Homepage Description Section; do
    [[ -n "$(dpkg-deb -f "$deb" "$field")" ]] || fail "the .deb has no $field"
done

# The .rpm: its files, its requirements by soname, and nothing it provides to others.
rpm -qpl "$rpm" > "$work/rpm-files.txt"
for file in /usr/lib/vst3/Karvel.vst3/Contents/x86_64-linux/Karvel.so /usr/lib/lv2/Karvel.lv2/libKarvel.so \
            /usr/lib/lv2/Karvel.lv2/manifest.ttl /usr/share/doc/karvel/copyright; do
    grep -qxF "$file" "$work/rpm-files.txt" || fail "the .rpm lacks $file"
done
if grep -vE '^/usr/(lib/vst3|lib/lv2|share/doc/karvel)(/|$)' "$work/rpm-files.txt"; then
    fail "the .rpm installs files outside its folders"
fi
rpm -qpR "$rpm" > "$work/rpm-requires.txt"
for library in libc.so.6 libfreetype.so.6 libfontconfig.so.1 libpng16.so.16 libz.so.1 libexpat.so.1; do
    grep -qF "$library" "$work/rpm-requires.txt" || fail "the .rpm does not require $library"
done
if rpm -qp --provides "$rpm" | grep -F '.so'; then
    fail "the .rpm provides a library to other packages"
fi
[[ "$(rpm -qp --queryformat '%{LICENSE}' "$rpm")" != "(none)" ]] || fail "the .rpm has no licence"
echo "rpm -qpR:"
cat "$work/rpm-requires.txt"

# A throwaway root with an empty dpkg database; dependencies are the real
# system's business, so they are not checked there.
target="$work/root"
mkdir -p "$target/var/lib/dpkg/info" "$target/var/lib/dpkg/updates" "$target/var/lib/dpkg/triggers"
touch "$target/var/lib/dpkg/status"
as_root=()
[[ "$(id -u)" -eq 0 ]] || as_root=(fakeroot)
dpkg_in_target() { "${as_root[@]}" dpkg --root="$target" --log=/dev/null --force-depends "$@"; }
(cd "$target" && find . -not -path './var/lib/dpkg/*' | LC_ALL=C sort) > "$work/before.txt"

dpkg_in_target -i "$deb" > "$work/dpkg.txt" 2>&1 || { cat "$work/dpkg.txt"; fail "dpkg could not install the .deb"; }
vst3="$target/usr/lib/vst3/Karvel.vst3"
lv2="$target/usr/lib/lv2/Karvel.lv2"
[[ -d "$vst3" && -d "$lv2" ]] || fail "the .deb installed no bundles"

# Loaded from there with an empty home, so that no bundle installed for the
# user takes the place of the one named.
export HOME="$work/home"
mkdir -p "$HOME"
python3 - "$work/in.wav" <<'PY'
import random, struct, sys, wave
random.seed(11)
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(48000)
    w.writeframes(b"".join(struct.pack("<h", random.randint(-20000, 20000)) for _ in range(2 * 24000)))
PY
"$render" --plugin "$vst3" --in "$work/in.wav" --out "$work/vst3.wav" --set Amount=0.8
"$render" --plugin "$lv2" --in "$work/in.wav" --out "$work/lv2.wav" --set Amount=0.8
cmp "$work/vst3.wav" "$work/lv2.wav" || fail "the installed bundles render differently"
cmp -s "$work/in.wav" "$work/vst3.wav" && fail "the render left the input unchanged"
echo "both bundles installed by the .deb load and render the same samples"

dpkg_in_target --purge karvel > /dev/null
(cd "$target" && find . -not -path './var/lib/dpkg/*' | LC_ALL=C sort) > "$work/after.txt"
diff "$work/before.txt" "$work/after.txt" || fail "removing the package left the files above"
if compgen -G "$target/var/lib/dpkg/info/karvel.*" > /dev/null; then
    fail "removing the package left its dpkg records"
fi
echo "removing the package leaves nothing behind"
