#!/usr/bin/env bash
# Installs what `make bench` needs besides the build: the peer plug-ins it is
# measured against (Debian 12 packages) and gnuplot for the chart.
# Idempotent: returns at once when everything is already there.
set -euo pipefail

# shellcheck source=scripts/packages.sh
source "$(dirname "$0")/packages.sh"

packages=(
    zam-plugins          # ZaMultiCompX2, VST3 and LV2
    lsp-plugins-lv2      # LSP Multiband Compressor Stereo
    calf-plugins         # Calf Multiband Compressor
    mda-lv2              # mda MultiBand
    gnuplot-nox          # the bar chart
    xvfb xauth           # the editor figures need a display
)

install_missing_packages setup-bench "${packages[@]}"
