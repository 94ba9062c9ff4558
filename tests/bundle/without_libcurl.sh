#!/usr/bin/env bash
# A machine without libcurl loses only the update check: each bundle still
# loads and opens its window, whose check then finds no library to ask with.
# libcurl is hidden in a mount namespace of this test alone, so it needs root
# (or user namespaces); without them the test is skipped.
#   without_libcurl.sh RENDER_TOOL BUNDLE...
set -euo pipefail
render=$1; shift
skip=77

if ! unshare -m true 2>/dev/null; then
    echo "no mount namespace for this user; skipped"
    exit $skip
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for bundle in "$@"; do
    picture="$work/$(basename "$bundle").png"
    # Each copy of libcurl becomes an empty file, which no loader accepts.
    unshare -m bash -c '
        set -e
        for library in /usr/lib/*/libcurl*.so* /lib/*/libcurl*.so* /usr/lib/libcurl*.so* /usr/local/lib/libcurl*.so*; do
            [ -e "$library" ] && mount --bind /dev/null "$library"
        done
        if python3 -c "import ctypes, sys; ctypes.CDLL(\"libcurl.so.4\")" 2>/dev/null; then
            echo "libcurl still loads inside the namespace"; exit 1
        fi
        exec "$0" --plugin "$1" --snapshot "$2"
    ' "$render" "$bundle" "$picture"
    [[ -s "$picture" ]] || { echo "$bundle: no window picture without libcurl"; exit 1; }
    echo "$bundle: loads and opens its window without libcurl"
done
