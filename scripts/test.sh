#!/bin/sh
# Installs what is missing, builds Corvalen and runs every test: once in a plain build and
# once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" test
jobs=$(nproc)

# The end-to-end tests drive a real X server or compositor with timeouts; on a machine that is
# busy a step can miss its timeout, so a failed one runs once more, alone. One that passes then
# is a flake: it is named in the summary as FLAKY, never counted as a plain pass, and its first
# failure stays in the log above. One that fails again fails the run.
run_e2e() {
  if ctest --test-dir "$1" -j "$jobs" --output-on-failure -L e2e; then
    echo "== end-to-end: all passed at the first run"
    return 0
  fi
  failed=$(sed -n 's/^[0-9]*://p' "$1/Testing/Temporary/LastTestsFailed.log")
  flaky=""
  broken=""
  for name in $failed; do
    echo "== running $name once more"
    if ctest --test-dir "$1" --output-on-failure -R "^$(printf '%s' "$name" | sed 's/[.]/[.]/g')\$"; then
      flaky="$flaky $name"
    else
      broken="$broken $name"
    fi
  done
  echo "== end-to-end summary"
  for name in $flaky; do echo "FLAKY: $name (failed, then passed when run again alone)"; done
  for name in $broken; do echo "FAILED: $name (failed twice)"; done
  [ -z "$broken" ]
}

run_tests() {
  ctest --test-dir "$1" -j "$jobs" --output-on-failure -LE e2e
  run_e2e "$1"
}

cmake -S "$root" -B "$root/build/test" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$root/build/test" -j "$jobs"
echo "== tests"
run_tests "$root/build/test"

cmake -S "$root" -B "$root/build/sanitize" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVALEN_SANITIZE=ON >/dev/null
cmake --build "$root/build/sanitize" -j "$jobs"
echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
LSAN_OPTIONS="suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  run_tests "$root/build/sanitize"

CC=clang CXX=clang++ cmake -S "$root" -B "$root/build/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVALEN_FUZZ=ON >/dev/null
cmake --build "$root/build/fuzz" -j "$jobs" --target fuzz_textformat fuzz_loadsave
# The format on its own, then the real load and save through files, with inputs up to 1 MiB
# from the first run on (no slow growth of the length limit).
# Each starts from its corpus of starting inputs, copied so that what a run finds stays out of the sources.
for target in fuzz_textformat fuzz_loadsave; do
  echo "== fuzzing $target for 15 s"
  fuzz_log="$root/build/fuzz/$target.log"
  corpus=$(mktemp -d)
  cp "$root/tests/fuzz/corpus/$target/"* "$corpus/"
  if ! "$root/build/fuzz/tests/fuzz/$target" -max_total_time=15 -max_len=1048576 -len_control=0 \
      -dict="$root/tests/fuzz/textformat.dict" "$corpus" >"$fuzz_log" 2>&1; then
    cat "$fuzz_log"
    rm -rf "$corpus"
    exit 1
  fi
  rm -rf "$corpus"
  tail -n 1 "$fuzz_log"
done
