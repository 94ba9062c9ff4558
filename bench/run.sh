#!/usr/bin/env bash
# Runs the benchmark programs and gathers their figures into bench/results:
# peers.md + peers.png (side by side), bare-host.md (64- against 512-frame
# blocks through the bare VST3 interfaces), engine.md (engine and processor),
# load.md (64 instances), editor.md.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/${BUILD_DIR:-build}"
out="$root/bench/results"
mkdir -p "$out"
cd "$root"

# One core for the measured thread keeps the figures steadier next to other work.
pin=()
command -v taskset >/dev/null && pin=(taskset -c 1)

"${pin[@]}" "$build/bin/karvel_peer_bench" --karvel "$build/Karvel.vst3" --out "$out" \
    --seconds "${BENCH_SECONDS:-60}" --reps "${BENCH_REPS:-9}"
gnuplot -e "data='$out/peers.dat'; out='$out/peers.png'" "$root/bench/chart.gp"
"${pin[@]}" "$build/bin/karvel_bare_host_bench" "$build/Karvel.vst3/Contents/x86_64-linux/Karvel.so" \
    "$out/bare-host.md" --seconds "${BENCH_SECONDS:-60}" --reps "${BENCH_REPS:-9}"
"${pin[@]}" "$build/bin/karvel_bench" 20 "$out/engine.md"
"${pin[@]}" "$build/bin/karvel_load_bench" 10 "$out/load.md"
# The window is measured as a host runs it: not pinned to one core.
xvfb-run -a "$build/bin/karvel_editor_bench" --out "$out"
echo "bench: results in $out"
