#!/bin/sh
# Installs what is missing, builds the benchmarks in a Release build and runs them: prints the
# tables and writes the figures to build/bench/results.json. Options go to the benchmark
# (for example --quick, --corpus=10MB, --idle=10, --peers; --help lists them).
# The X server figures need Xvfb, openbox and xdotool (installed unless --x=none), and the
# key-to-screen tool the Xlib, XTEST and DAMAGE headers (scripts/deps.sh bench); --peers also
# installs FeatherPad, Mousepad and gedit.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" bench
wanted=""
case " $* " in *" --x=none "*) ;; *) wanted="$(grep -v '^#' "$root/scripts/e2e-packages.txt" | tr '\n' ' ')" ;; esac
case " $* " in *" --peers "*) wanted="$wanted featherpad mousepad gedit" ;; esac
missing=""
for p in $wanted; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "Installing:$missing"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get -o DPkg::Lock::Timeout=300 update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends $missing
fi
cmake -S "$root" -B "$root/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$root/build/bench" --target bench
exec "$root/build/bench/bench/corvalen_bench" --dir="$root/build/bench" \
  --json="$root/build/bench/results.json" "$@"
