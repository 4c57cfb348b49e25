#!/bin/sh
# Retakes the README's pictures (docs/screenshot.png, docs/document.png, docs/paragraph.png, docs/about.png) with the end-to-end
# driver: the built program on a private X server, driven with real key presses.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" test
cmake -S "$root" -B "$root/build/test" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$root/build/test" --target take_screenshots
"$root/build/test/tests/e2e/take_screenshots" "$root/docs"
