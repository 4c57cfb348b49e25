#!/bin/sh
# Installs what is missing, builds Corvalen for release, checks the desktop entry, the
# software-centre description and the manual page, and builds the Debian package.
# Prints the package's path last.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/pkg"
"$root/scripts/deps.sh" package

# Built with the hardening every Debian package gets.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build"

echo "== checking what is installed"
desktop-file-validate "$root/resources/corvalen.desktop"
appstreamcli validate --no-net "$root"/resources/*.metainfo.xml
warnings=$(LC_ALL=C.UTF-8 groff -k -man -ww -z -Tutf8 "$root/resources/corvalen.1" 2>&1)
if [ -n "$warnings" ]; then
  echo "$warnings" >&2
  exit 1
fi

echo "== building the Debian package"
rm -f "$build"/corvalen_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/corvalen_*.deb)
dpkg-deb --field "$deb" Package Version Architecture Depends Recommends
echo "$deb"
