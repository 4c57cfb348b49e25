#!/bin/sh
# The binary package on a Debian 12 system that has nothing but the package and what it
# depends on: a minbase debootstrap, the package installed with apt-get without its
# recommendations. The program must start and show its window on X11 (an Xvfb of this
# machine with openbox, reached through the X server's abstract socket) and, once
# qt6-wayland is added, on Wayland (sway on its headless backend, its socket in the
# chroot's /tmp). Servers and tools run outside the chroot, so they add nothing inside;
# the program runs inside as the unprivileged user nobody.
# Usage: scripts/package-check.sh DEB WORKDIR SOURCES   (called by package.sh --minimal-check)
# SOURCES: the sources.list lines, the first one the release itself. Needs root.
set -eu
deb=$1
mkdir -p "$2"
work=$(cd "$2" && pwd)
sources=$3
base="$work/bookworm"
sys="$work/system"
logs="$work/logs"
nobody=65534
mirror=$(echo "$sources" | awk 'NR == 1 { print $2 }')

pids=""
# Ends what this script started and unmounts what it mounted; the system stays for a look.
cleanup() {
  for pid in $pids; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in $pids; do
    wait "$pid" 2>/dev/null || true
  done
  if mountpoint -q "$sys/proc" 2>/dev/null; then umount "$sys/proc"; fi
}
trap cleanup EXIT
fail() {
  echo "minimal check: $*" >&2
  exit 1
}
in_system() {
  chroot "$sys" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}
# Waits up to 30 s for a shell condition.
wait_for() {
  what=$1
  shift
  tries=0
  until sh -c "$1" >/dev/null 2>&1; do
    tries=$((tries + 1))
    [ "$tries" -lt 150 ] || fail "no $what after 30 s"
    sleep 0.2
  done
}

mkdir -p "$logs"
if [ ! -x "$base/usr/bin/apt-get" ]; then
  echo "== debootstrap of Debian 12 (minbase) into $base"
  rm -rf "$base"
  debootstrap --variant=minbase bookworm "$base" "$mirror" >"$logs/debootstrap.log" 2>&1 ||
    fail "debootstrap failed, see $logs/debootstrap.log"
fi

# A fresh copy for every check. Nothing may be mounted in the old one before it goes.
if [ -d "$sys" ]; then
  grep -q " $sys/" /proc/mounts && fail "something is still mounted under $sys"
  rm -rf "$sys"
fi
cp -a "$base" "$sys"
echo "$sources" >"$sys/etc/apt/sources.list"
cp /etc/resolv.conf "$sys/etc/resolv.conf" 2>/dev/null || true
mount -t proc proc "$sys/proc"
in_system dpkg-query -W -f='${Package}\n' | sort >"$logs/before.txt"

echo "== installing $(basename "$deb") without its recommendations"
cp "$deb" "$sys/tmp/corvalen.deb"
in_system apt-get -qq update >"$logs/apt.log" 2>&1 || fail "apt-get update failed, see $logs/apt.log"
in_system apt-get -y -qq --no-install-recommends install /tmp/corvalen.deb >>"$logs/apt.log" 2>&1 ||
  fail "the package does not install, see $logs/apt.log"
added=$(in_system dpkg-query -W -f='${Package}\n' | sort | comm -13 "$logs/before.txt" -)
echo "$added" >"$logs/added.txt"
echo "   $(echo "$added" | wc -l) packages added to the minbase system (list: $logs/added.txt)"
if readelf -d "$sys/usr/bin/corvalen" | grep -q -E 'RPATH|RUNPATH'; then
  readelf -d "$sys/usr/bin/corvalen" | grep -E 'RPATH|RUNPATH'
  fail "the installed program carries a run path"
fi
echo "   the installed program has no run path"

runtime="$sys/tmp/runtime"
mkdir -m 700 "$runtime"
chown "$nobody:$nobody" "$runtime"
# The program inside the system, as nobody, with the environment given.
start_program() {
  log=$1
  shift
  chroot --userspec="$nobody:$nobody" "$sys" env -i PATH=/usr/bin:/bin HOME=/tmp LANG=C.UTF-8 \
    XDG_RUNTIME_DIR=/tmp/runtime QT_DEBUG_PLUGINS=1 "$@" /usr/bin/corvalen >"$log" 2>&1 &
  program=$!
  pids="$pids $program"
}
stop_program() {
  kill "$program" 2>/dev/null || true
  wait "$program" 2>/dev/null || true
}
# The plugins the program loaded, from Qt's plugin log.
loaded_plugins() {
  sed -n 's|^qt.core.library: "\([^"]*\)" loaded library$|\1|p' "$1" | sed 's|.*/plugins/||' |
    sort -u | tr '\n' ' '
}
# Colours in a picture: an empty screen has one.
colours() {
  convert "$1" -format %k info:
}

echo "== X11: Xvfb and openbox on this machine, the program inside"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$logs/display" >"$logs/xvfb.log" 2>&1 &
pids="$pids $!"
wait_for "X display" "[ -s '$logs/display' ]"
display=":$(cat "$logs/display")"
DISPLAY=$display openbox >"$logs/openbox.log" 2>&1 &
pids="$pids $!"
wait_for "window manager" "DISPLAY=$display xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window"
start_program "$logs/x11.log" DISPLAY="$display"
# The main window: the program's top-level window with the title, mapped and maximized.
wait_for "main window on X11" "DISPLAY=$display xwininfo -root -tree | grep -q '\"Corvalen 1.0\": (\"corvalen\"'"
window=$(DISPLAY=$display xwininfo -root -tree | grep '"Corvalen 1.0": ("corvalen"' | awk '{ print $1; exit }')
wait_for "mapped main window of screen size" \
  "DISPLAY=$display xwininfo -id $window | grep -q IsViewable &&
   [ \$(DISPLAY=$display xwininfo -id $window | awk '/Width:/ { print \$2 }') -ge 1000 ]"
sleep 1
DISPLAY=$display import -window root "$work/x11.png"
kill -0 "$program" 2>/dev/null || fail "the program ended on X11, see $logs/x11.log"
[ "$(colours "$work/x11.png")" -gt 16 ] || fail "the X screen shows nothing drawn ($work/x11.png)"
echo "   window $(DISPLAY=$display xwininfo -id "$window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w " x " h }'), $(colours "$work/x11.png") colours on the screen ($work/x11.png)"
echo "   plugins loaded: $(loaded_plugins "$logs/x11.log")"
stop_program

echo "== Wayland: qt6-wayland added, sway on this machine, the program inside"
in_system apt-get -y -qq --no-install-recommends install qt6-wayland >>"$logs/apt.log" 2>&1 ||
  fail "qt6-wayland does not install, see $logs/apt.log"
cat >"$runtime/sway.config" <<EOF
output HEADLESS-1 resolution 1280x800 position 0 0
xwayland disable
EOF
# exec: a background call's pid is then the tool's own.
as_nobody() {
  exec setpriv --reuid=$nobody --regid=$nobody --clear-groups -- env -i PATH=/usr/bin:/bin \
    HOME="$runtime" XDG_RUNTIME_DIR="$runtime" "$@"
}
(as_nobody WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  WLR_HEADLESS_OUTPUTS=1 sway -c "$runtime/sway.config") >"$logs/sway.log" 2>&1 &
pids="$pids $!"
wait_for "Wayland display" "ls '$runtime' | grep -q '^wayland-[0-9]*\$'"
wayland=$(ls "$runtime" | grep '^wayland-[0-9]*$' | head -n 1)
swaysock=$(ls "$runtime"/sway-ipc.* | head -n 1)
start_program "$logs/wayland.log" WAYLAND_DISPLAY="$wayland" XDG_SESSION_TYPE=wayland
wait_for "main window on Wayland" \
  "setpriv --reuid=$nobody --regid=$nobody --clear-groups -- env SWAYSOCK='$swaysock' swaymsg -t get_tree | grep -q '\"name\": \"Corvalen 1.0\"'"
sleep 1
(as_nobody WAYLAND_DISPLAY="$wayland" grim "$runtime/wayland.png")
cp "$runtime/wayland.png" "$work/wayland.png"
kill -0 "$program" 2>/dev/null || fail "the program ended on Wayland, see $logs/wayland.log"
grep -q 'platforms/libqwayland' "$logs/wayland.log" ||
  fail "the program did not take Qt's Wayland platform, see $logs/wayland.log"
[ "$(colours "$work/wayland.png")" -gt 16 ] || fail "the Wayland output shows nothing drawn ($work/wayland.png)"
echo "   $(colours "$work/wayland.png") colours on the output ($work/wayland.png)"
echo "   plugins loaded: $(loaded_plugins "$logs/wayland.log")"
stop_program
echo "minimal check: passed (X11 and Wayland)"
