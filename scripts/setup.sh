#!/usr/bin/env bash
# Installs everything the build and tests need on a fresh Debian 12 machine.
# Idempotent: each step checks first and returns at once when already done.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache="$root/.cache"
mkdir -p "$cache"

# shellcheck source=scripts/packages.sh
source "$(dirname "$0")/packages.sh"

packages=(
    build-essential g++ cmake ninja-build pkg-config ccache dpkg-dev quilt
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev
    libfreetype-dev libfontconfig1-dev libcurl4-openssl-dev libasound2-dev
    libpng-dev libjpeg-dev zlib1g-dev libflac-dev libvorbis-dev libogg-dev libexpat1-dev
    googletest libgtest-dev libmpfr-dev xvfb xauth x11-utils fonts-dejavu-core python3
    python3-numpy python3-pil fonts-texgyre
    clang libclang-rt-14-dev llvm lld clang-format-14 clang-tidy-14
    lv2-dev sordi jalv jackd2
    rpm lintian elfutils gdb binutils fakeroot gcovr
    g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user
)

install_missing_packages setup "${packages[@]}"

# Source packages of Debian 13 through a private apt configuration, so the
# system's own sources and lists stay untouched.
apt_private() {   # suite, apt-get arguments...
    local suite=$1; shift
    local dir="$cache/apt"
    [ "$suite" = trixie ] || dir="$cache/apt-$suite"
    if [ ! -f "$dir/sources.list" ]; then
        mkdir -p "$dir/lists/partial" "$dir/archives/partial" "$dir/parts"
        echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $(archive_uri) $suite main" > "$dir/sources.list"
    fi
    local opts=(-o "Dir::Etc::SourceList=$dir/sources.list" -o "Dir::Etc::SourceParts=$dir/parts"
                -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir" -o "APT::Sandbox::User=root")
    if [ ! -f "$dir/updated" ]; then
        apt-get "${opts[@]}" update -qq
        touch "$dir/updated"
    fi
    apt-get "${opts[@]}" "$@"
}

fetch_source() {   # suite, package, destination folder
    local suite=$1 pkg=$2 dest=$3
    [ -f "$dest/.unpacked" ] && return 0
    local work="$cache/src-$pkg"
    rm -rf "$work" "$dest"
    mkdir -p "$work"
    # dpkg-source names every patch it applies; that goes to a log, shown on failure.
    (cd "$work" && apt_private "$suite" source -qq "$pkg") > "$work.log" 2>&1 || { cat "$work.log" >&2; exit 1; }
    rm -f "$work.log"
    local tree
    tree=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
    mv "$tree" "$dest"
    cp "$work"/*.dsc "$dest/" 2>/dev/null || true
    rm -rf "$work"
    touch "$dest/.unpacked"
}

# JUCE 8: dpkg-source applies debian/patches/series while unpacking, which
# swaps JUCE's bundled codec and image libraries for the system's.
fetch_source trixie juce "$cache/juce"
if ! grep -q . "$cache/juce/debian/patches/series" 2>/dev/null || [ ! -d "$cache/juce/.pc" ]; then
    echo "setup: Debian patches are not applied to $cache/juce" >&2
    exit 1
fi

# Steinberg's VST3 SDK: its validator checks the built bundle independently.
# Only the upstream tarballs are needed (the SDK root and its component
# folders); each is checked against the hash from the signed source index.
fetch_vst3sdk() {
    local dest="$cache/vst3sdk"
    [ -f "$dest/.unpacked" ] && return 0
    local dl="$cache/dl-vst3sdk"
    mkdir -p "$dl"
    apt_private trixie source --print-uris -qq vst3sdk | grep "\.orig" | while read -r uri file size hash; do
        uri=${uri//\'/}
        if [ ! -f "$dl/$file" ] || ! echo "${hash#SHA256:}  $dl/$file" | sha256sum -c --quiet - 2>/dev/null; then
            curl -fsSL -o "$dl/$file" "$uri"
            echo "${hash#SHA256:}  $dl/$file" | sha256sum -c --quiet -
        fi
    done
    rm -rf "$dest"
    mkdir -p "$dest"
    tar -xf "$dl"/vst3sdk_*.orig.tar.* -C "$dest" --strip-components=1
    local part folder
    for part in base cmake pluginterfaces public-sdk vstgui4; do
        folder=$part; [ "$part" = public-sdk ] && folder=public.sdk
        rm -rf "${dest:?}/$folder"
        mkdir -p "$dest/$folder"
        tar -xf "$dl"/vst3sdk_*.orig-"$part".tar.* -C "$dest/$folder" --strip-components=1
    done
    touch "$dest/.unpacked"
}
fetch_vst3sdk

# libjpeg's shared library has other names on other distributions
# (libjpeg.so.62 here, libjpeg.so.8 elsewhere), and Debian's static copy is not
# position-independent. The plug-in bundles link this static, position-
# independent build of Debian 12's own source package instead; they only ever
# decode PNG, so the JPEG code needs no SIMD.
build_pic_libjpeg() {
    [ -f "$cache/libjpeg-pic/libjpeg.a" ] && return 0
    fetch_source bookworm libjpeg-turbo "$cache/libjpeg-turbo"
    build_static_pic_libjpeg "$cache/libjpeg-turbo" "$cache/libjpeg-pic"
}
build_pic_libjpeg

# The cross compiler's arm64 libraries and the PIC libjpeg for the aarch64 bundles.
"$root/scripts/setup-arm64.sh"
echo "setup: ok"
