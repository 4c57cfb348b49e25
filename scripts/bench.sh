#!/bin/sh
# Installs what is missing, builds the benchmarks in a Release build and runs them: prints the
# tables and writes the figures to build/bench/results.json. Options go to the benchmark
# (for example --quick, --corpus=10MB, --idle=10; --help lists them).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" bench
cmake -S "$root" -B "$root/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$root/build/bench" --target bench
exec "$root/build/bench/bench/corvalen_bench" --dir="$root/build/bench" \
  --json="$root/build/bench/results.json" "$@"
