#!/usr/bin/env bash
# Renders the demo drum loop through the installed plug-in, as VST3 and as
# LV2, and prints the before/after levels per band. Extra arguments go to
# karvel-render, e.g.
#   scripts/run-demo.sh --set Amount=0.8 --set Snap=0.3
# The files go into demo/, or into KARVEL_DEMO_DIR when that is set.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="$root/build/bin"
bundles=("$HOME/.vst3/Karvel.vst3" "$HOME/.lv2/Karvel.lv2")
demo="${KARVEL_DEMO_DIR:-$root/demo}"
input="$demo/drums.wav"

for tool in karvel-render karvel-demo; do
    if [[ ! -x "$bin/$tool" ]]; then
        echo "run-demo: $bin/$tool is missing; build first (make run does)" >&2
        exit 1
    fi
done
for bundle in "${bundles[@]}"; do
    if [[ ! -d "$bundle" ]]; then
        echo "run-demo: no installed plug-in at $bundle; install it first (make run does)" >&2
        exit 1
    fi
done

mkdir -p "$demo"
"$bin/karvel-demo" generate "$input"
echo
echo "Demo input:     $input (4 s drum loop, 48 kHz stereo)"
echo "Settings:       ${*:-defaults}"

for bundle in "${bundles[@]}"; do
    format="${bundle##*.}"
    output="$demo/drums-karvel-$format.wav"
    "$bin/karvel-render" --plugin "$bundle" --in "$input" --out "$output" "$@"
    echo
    echo "Plug-in:        $bundle"
    echo "Processed file: $output"
    "$bin/karvel-demo" summary "$input" "$output"
done

if cmp -s "$demo/drums-karvel-vst3.wav" "$demo/drums-karvel-lv2.wav"; then
    echo
    echo "The VST3 and LV2 renders are identical."
else
    echo "run-demo: the VST3 and LV2 renders differ" >&2
    exit 1
fi
