#!/bin/sh
# Installs what is missing, checks the desktop entry, the software-centre description and the
# manual page, builds the Debian source and binary packages from debian/ and checks them with
# lintian. Prints the binary package's path last.
# Usage: scripts/package.sh [--install]   --install: then installs the package with apt-get.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build/pkg"
install=false
case "${1:-}" in
  "") ;;
  --install) install=true ;;
  *) echo "usage: $0 [--install]" >&2; exit 2 ;;
esac
"$root/scripts/deps.sh" package

echo "== checking what is installed"
desktop-file-validate "$root/resources/corvalen.desktop"
appstreamcli validate --pedantic --no-net "$root"/resources/*.metainfo.xml
warnings=$(LC_ALL=C.UTF-8 groff -k -man -ww -z -Tutf8 "$root/resources/corvalen.1" 2>&1)
if [ -n "$warnings" ]; then
  echo "$warnings" >&2
  exit 1
fi

echo "== building the Debian packages"
# dpkg-buildpackage writes the packages beside the folder it builds, and the native source
# package holds that whole folder: so it builds a copy of the sources, without build folders
# and version control, in build/pkg, and the checkout stays as it was.
rm -rf "$out"
mkdir -p "$out/corvalen"
tar -C "$root" --exclude-vcs --exclude='./build*' --exclude=./.cache \
  --exclude=./compile_commands.json --exclude='./e2e-*.png' --exclude='*.png.tmp' -cf - . |
  tar -C "$out/corvalen" -xf -
export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-parallel=6}"
if ! (cd "$out/corvalen" && dpkg-buildpackage -us -uc) >"$out/build.log" 2>&1; then
  tail -n 40 "$out/build.log" >&2
  echo "dpkg-buildpackage failed; the whole log is $out/build.log" >&2
  exit 1
fi

echo "== lintian"
lintian --pedantic --fail-on error,warning "$out"/corvalen_*.changes

deb=$(ls "$out"/corvalen_*_"$(dpkg --print-architecture)".deb)
dpkg-deb --field "$deb" Package Version Architecture Depends Recommends
if $install; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -qq "$deb"
fi
echo "$deb"
