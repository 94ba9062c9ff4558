#!/usr/bin/env bash
# Renders the demo drum loop through the installed plug-in and prints the
# before/after levels per band. Extra arguments go to karvel-render, e.g.
#   scripts/run-demo.sh --set Amount=0.8 --set Snap=0.3
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="$root/build/bin"
bundle="$HOME/.vst3/Karvel.vst3"
demo="$root/demo"
input="$demo/drums.wav"
output="$demo/drums-karvel.wav"

for tool in karvel-render karvel-demo; do
    if [[ ! -x "$bin/$tool" ]]; then
        echo "run-demo: $bin/$tool is missing; build first (make run does)" >&2
        exit 1
    fi
done
if [[ ! -d "$bundle" ]]; then
    echo "run-demo: no installed plug-in at $bundle; install it first (make run does)" >&2
    exit 1
fi

mkdir -p "$demo"
"$bin/karvel-demo" generate "$input"
"$bin/karvel-render" --plugin "$bundle" --in "$input" --out "$output" "$@"

echo
echo "Demo input:     $input (4 s drum loop, 48 kHz stereo)"
echo "Processed file: $output"
echo "Plug-in:        $bundle"
echo "Settings:       ${*:-defaults}"
echo
"$bin/karvel-demo" summary "$input" "$output"
