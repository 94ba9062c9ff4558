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
