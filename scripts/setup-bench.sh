#!/usr/bin/env bash
# Installs what `make bench` needs besides the build: the peer plug-ins it is
# measured against (Debian 12 packages) and gnuplot for the chart.
# Idempotent: returns at once when everything is already there.
set -euo pipefail

sudo_if_needed() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

packages=(
    zam-plugins          # ZaMultiCompX2, VST3 and LV2
    lsp-plugins-lv2      # LSP Multiband Compressor Stereo
    calf-plugins         # Calf Multiband Compressor
    mda-lv2              # mda MultiBand
    gnuplot-nox          # the bar chart
    xvfb xauth           # the editor figures need a display
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "setup-bench: installing ${missing[*]}"
    sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
