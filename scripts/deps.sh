#!/bin/sh
# Installs the Debian packages that building and testing Corvalen need, if any is missing.
# Usage: scripts/deps.sh [build|test|bench|package]
set -eu
here=$(dirname "$0")
build_packages="cmake ninja-build g++ qt6-base-dev libgl-dev libxcb1-dev libfontconfig-dev qt6-qpa-plugins qt6-translations-l10n fonts-dejavu-core"
# The key-to-screen tool of the benchmarks: Xlib, XTEST and DAMAGE.
bench_packages="libx11-dev libxtst-dev libxdamage-dev"
# Building the Debian package and checking what it installs.
package_packages="build-essential debhelper lintian groff-base desktop-file-utils appstream"
test_packages="$(grep -v '^#' "$here/e2e-packages.txt" 2>/dev/null | tr '\n' ' ') clang libclang-rt-14-dev acl attr xfsprogs"
case "${1:-build}" in
  build) wanted="$build_packages" ;;
  bench) wanted="$build_packages $bench_packages" ;;
  test) wanted="$build_packages $test_packages" ;;
  package) wanted="$build_packages $package_packages" ;;
  *) echo "usage: $0 [build|test|bench|package]" >&2; exit 2 ;;
esac
missing=""
for p in $wanted; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get -o DPkg::Lock::Timeout=300 update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends $missing
