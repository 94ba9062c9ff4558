#!/usr/bin/env bash
# `make run`'s demo step as a new user meets it: the bundles installed into the
# home folder as `make run` installs them, then the demo. It must succeed and
# print no line that reads as an error or a warning.
#   check_run_demo.sh ROOT BUILD_DIR
set -euo pipefail
root=$1 build=$2

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
export KARVEL_DEMO_DIR="$work/demo"
cp -RL "$build/Karvel.vst3" "$HOME/.vst3/Karvel.vst3"
cp -RL "$build/Karvel.lv2" "$HOME/.lv2/Karvel.lv2"

status=0
"$root/scripts/run-demo.sh" > "$work/output.txt" 2>&1 || status=$?
cat "$work/output.txt"
[[ $status -eq 0 ]] || { echo "the demo failed with status $status"; exit 1; }
if grep -inE 'error|warn|fail|invalid' "$work/output.txt"; then
    echo "the demo printed the lines above"
    exit 1
fi
grep -q 'The VST3 and LV2 renders are identical.' "$work/output.txt" || { echo "the demo did not finish"; exit 1; }
