#!/bin/sh
# Installs what is missing, checks the desktop entry, the software-centre description and the
# manual page, builds the Debian source and binary packages from debian/ and checks them with
# lintian. Prints the binary package's path last.
# Usage: scripts/package.sh [--install | --minimal-check | --piuparts]
#   --install        then installs the package with apt-get.
#   --minimal-check  then installs it in a fresh Debian 12 system (debootstrap, minbase) that
#                    gets nothing but the package and what it depends on, and checks that the
#                    program starts and shows its window on X11 (Xvfb with openbox) and, with
#                    qt6-wayland added, on Wayland (sway on its headless backend).
#   --piuparts       then runs piuparts on it: installed in a fresh system, purged, and nothing
#                    may be left.
# The last two need root and Debian's archive (through this machine's apt sources), so they
# are not part of CI, which must not depend on what the archive holds today.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build/pkg"
chroots="$root/build/chroot"
mode=build
case "${1:-}" in
  "") ;;
  --install) mode=install ;;
  --minimal-check) mode=minimal ;;
  --piuparts) mode=piuparts ;;
  *) echo "usage: $0 [--install | --minimal-check | --piuparts]" >&2; exit 2 ;;
esac
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
if [ "$mode" = minimal ] || [ "$mode" = piuparts ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "$0 $1 makes a chroot: run it as root" >&2
    exit 2
  fi
fi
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
# Every tag is shown, pedantic and informational ones too; errors and warnings fail.
lintian --pedantic -I -E --fail-on error,warning "$out"/corvalen_*.changes

deb=$(ls "$out"/corvalen_*_"$(dpkg --print-architecture)".deb)
dpkg-deb --field "$deb" Package Version Architecture Depends Recommends

# The Debian 12 sources this machine's apt uses, as sources.list lines: the release first,
# then its updates and its security updates.
bookworm_sources() {
  all=$(apt-get indextargets --format 'deb $(REPO_URI) $(CODENAME) $(COMPONENT)' \
    'Identifier: Packages' | sort -u)
  echo "$all" | awk '$3 == "bookworm"'
  echo "$all" | awk '$3 == "bookworm-updates" || $3 == "bookworm-security"'
}

# Host tools that the checks use, installed when missing.
need_tools() {
  missing=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
      missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  echo "Installing:$missing"
  apt-get -o DPkg::Lock::Timeout=300 update -qq
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -qq \
    --no-install-recommends $missing
}

case "$mode" in
  install)
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -qq "$deb"
    ;;
  minimal)
    need_tools debootstrap xvfb x11-utils imagemagick openbox sway grim binutils util-linux
    sh "$root/scripts/package-check.sh" "$deb" "$chroots" "$(bookworm_sources)"
    ;;
  piuparts)
    need_tools piuparts debootstrap
    mirror=$(bookworm_sources | awk '$3 == "bookworm" { print $2; exit }')
    set --
    for line in $(bookworm_sources | awk '$3 != "bookworm" { print $2 "|" $3 "|" $4 }'); do
      set -- "$@" --extra-repo="deb $(echo "$line" | tr '|' ' ')"
    done
    mkdir -p "$chroots"
    echo "== piuparts: install, purge, and nothing left (log: $chroots/piuparts.log)"
    status=0
    piuparts --distribution=bookworm --mirror="$mirror main" "$@" \
      --log-file="$chroots/piuparts.log" "$deb" >/dev/null 2>&1 || status=$?
    grep -E "(PASS|FAIL):|ERROR:|Can't test" "$chroots/piuparts.log" || true
    tail -n 1 "$chroots/piuparts.log"
    [ "$status" -eq 0 ] || exit "$status"
    ;;
esac
echo "$deb"
