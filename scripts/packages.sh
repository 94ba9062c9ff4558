# Sourced by the setup scripts: installs the Debian packages of a list that
# are missing (through sudo when not run as root), and nothing when none is.
install_missing_packages() {
    local label=$1 p
    shift
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local run_as_root=()
    [ "$(id -u)" -eq 0 ] || run_as_root=(sudo)
    echo "$label: installing ${missing[*]}"
    "${run_as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${run_as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The Debian archive's address, read from the system's sources at run time.
archive_uri() {
    local uri
    uri=$(grep -hs -E '^\s*URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null \
          | awk '{print $2}' | grep -E '/debian/?$' | head -n 1 || true)
    if [ -z "$uri" ]; then
        uri=$(grep -hs -E '^\s*deb\s' /etc/apt/sources.list 2>/dev/null \
              | awk '{print $2}' | grep -E '/debian/?$' | head -n 1 || true)
    fi
    [ -n "$uri" ] || { echo "setup: no Debian archive address in /etc/apt sources" >&2; exit 1; }
    echo "$uri"
}

# Builds libjpeg's static library, position-independent and without SIMD, from
# the unpacked source in $1 into $2/libjpeg.a; further arguments go to CMake
# (a toolchain file for another architecture).
build_static_pic_libjpeg() {
    local source=$1 dest=$2
    shift 2
    local work="$dest.build"
    rm -rf "$work"
    cmake -S "$source" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" \
          -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF \
          -DCMAKE_POSITION_INDEPENDENT_CODE=ON > /dev/null
    cmake --build "$work" --target jpeg-static > /dev/null
    mkdir -p "$dest"
    cp "$work/libjpeg.a" "$dest/libjpeg.a.part"
    mv "$dest/libjpeg.a.part" "$dest/libjpeg.a"
    rm -rf "$work"
}
