#!/usr/bin/env bash
# What the aarch64 build needs beside the cross compiler: Debian 12's arm64
# libraries that the bundles, the render tool and the engine's tests link,
# unpacked into .cache/sysroot-arm64 (qemu-aarch64 runs the programs from
# there too), and the static, position-independent libjpeg built for arm64.
# The machine's own apt and dpkg setup stays as it is: no foreign architecture
# is added, the packages are only downloaded and unpacked.
# Idempotent: each step returns at once when already done.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache="$root/.cache"
sysroot="$cache/sysroot-arm64"

# shellcheck source=scripts/packages.sh
source "$(dirname "$0")/packages.sh"

# The development packages the aarch64 link and the tests need; their library
# dependencies come along. curl's headers only: the bundles open libcurl when
# the update check first asks.
dev_packages=(
    libfreetype-dev libfontconfig-dev libpng-dev zlib1g-dev libexpat1-dev libjpeg62-turbo-dev
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev
    libflac-dev libvorbis-dev libogg-dev libgtest-dev libmpfr-dev
)
headers_only=(libcurl4-openssl-dev)
# The cross toolchain brings the C library's headers and the compiler's own
# libraries; the arm64 copies would only shadow them.
not_wanted='^(libc6-dev|libc-dev-bin|linux-libc-dev|libcrypt-dev|libnsl-dev|libtirpc-dev|libgcc-.*-dev|libstdc\+\+-.*-dev)$'

apt_arm64() {   # apt tool, arguments...
    local tool=$1; shift
    local dir="$cache/apt-arm64"
    if [ ! -f "$dir/sources.list" ]; then
        mkdir -p "$dir/lists/partial" "$dir/archives/partial" "$dir/parts"
        : > "$dir/status"
        echo "deb [arch=arm64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $(archive_uri) bookworm main" \
            > "$dir/sources.list"
    fi
    local opts=(-o "Dir::Etc::SourceList=$dir/sources.list" -o "Dir::Etc::SourceParts=$dir/parts"
                -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir" -o "Dir::State::status=$dir/status"
                -o "APT::Architecture=arm64" -o "APT::Architectures::=arm64" -o "APT::Sandbox::User=root")
    if [ ! -f "$dir/updated" ]; then
        apt-get "${opts[@]}" update -qq
        touch "$dir/updated"
    fi
    "$tool" "${opts[@]}" "$@"
}

unpack_sysroot() {
    [ -f "$sysroot/.unpacked" ] && return 0
    local dl="$cache/dl-arm64"
    rm -rf "$sysroot" "$dl"
    mkdir -p "$dl"
    local wanted
    wanted=$(apt_arm64 apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
                 --no-replaces --no-enhances "${dev_packages[@]}" \
             | grep -E '^(lib|zlib1g|x11proto|xtrans-dev$)' | grep -Ev "$not_wanted" | sort -u)
    # shellcheck disable=SC2086
    (cd "$dl" && apt_arm64 apt-get download -qq $wanted "${headers_only[@]}")
    mkdir -p "$sysroot"
    local deb
    for deb in "$dl"/*.deb; do
        dpkg-deb -x "$deb" "$sysroot"
    done
    # Links that name an absolute path would leave the sysroot.
    local link target
    find "$sysroot" -type l -lname '/*' | while read -r link; do
        target=$(readlink "$link")
        ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$sysroot$target")" "$link"
    done
    rm -rf "$dl"
    touch "$sysroot/.unpacked"
}
unpack_sysroot

# The same libjpeg source as the x86-64 bundles' copy, built for arm64.
build_pic_libjpeg_arm64() {
    [ -f "$cache/libjpeg-pic-aarch64/libjpeg.a" ] && return 0
    build_static_pic_libjpeg "$cache/libjpeg-turbo" "$cache/libjpeg-pic-aarch64" \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake"
}
build_pic_libjpeg_arm64
