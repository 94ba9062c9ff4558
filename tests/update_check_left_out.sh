#!/usr/bin/env bash
# A build configured without the update check compiles no update server
# address into the window at all, while this build's window has it.
#   update_check_left_out.sh SOURCE_DIR THIS_BUILD_DIR SERVER_ADDRESS
set -euo pipefail
source_dir=$1 this_build=$2 address=$3
object=CMakeFiles/Karvel.dir/source/editor/PluginEditor.cpp.o
other="$this_build/tests/update-check-off"

grep -qF "$address" "$this_build/$object" || { echo "this build's window holds no $address"; exit 1; }

cmake -S "$source_dir" -B "$other" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
      -DKARVEL_UPDATE_CHECK=OFF -DKARVEL_UPDATE_SERVER_URL="$address" > "$other.log"
cmake --build "$other" --target "$object" >> "$other.log"
if grep -qF "$address" "$other/$object"; then
    echo "the window of a build without the update check still holds $address"
    exit 1
fi
echo "without the update check the window holds no server address"
