#!/bin/sh
# Installs what is missing, builds Corvalen and starts it.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" build
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build "$root/build/release" --target corvalen
exec "$root/build/release/src/corvalen"
