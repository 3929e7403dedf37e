#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# deb_test.sh BUILD_DIR OUT_DIR
# Makes the Debian package from the build (cpack -G DEB) and checks its
# control fields, its contents and lintian's findings; then unpacks it into a
# throwaway root (dpkg -x) and runs the programs from there as a normal user.
set -uo pipefail
build=$1; out=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
rm -rf "$out"; mkdir -p "$out"
(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log"; exit 1; }
rm -rf "$out/_CPack_Packages"
deb=$(ls "$out"/trellan_*.deb)
echo "package: $deb"

field() { dpkg-deb -f "$deb" "$1"; }
check "Package trellan" test "$(field Package)" = trellan
check "Version 1.0.0-1" test "$(field Version)" = 1.0.0-1
check "Architecture $(dpkg --print-architecture)" test "$(field Architecture)" = "$(dpkg --print-architecture)"
depends=$(field Depends)
for dep in ffmpeg gstreamer1.0-plugins-good libhidapi-hidraw0 libudev1 libqt6widgets6 libqt6multimedia6 libc6; do
  if [ "$dep" = libqt6multimedia6 ] && ! objdump -p "$build/bundle/trellan" | grep -q 'NEEDED.*Multimedia'; then
    continue  # the preview is not linked yet
  fi
  check "Depends on $dep" grep -qE "(^|, )$dep( |,|$)" <<<"$depends"
done

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$out/contents.txt"
for path in /usr/bin/trellan /usr/bin/trellanctl /usr/lib/trellan/trellan /usr/lib/trellan/trellanctl \
            /usr/lib/trellan/bin/ffmpeg /usr/lib/trellan/img /usr/lib/trellan/pedal-keys.conf \
            /usr/lib/trellan/demo/libpedal_sim.so /usr/share/trellan/img/Kelmo_log.png \
            /lib/udev/rules.d/70-trellan-pedal.rules \
            /usr/share/applications/org.trellan.Trellan.desktop /usr/share/metainfo/org.trellan.Trellan.metainfo.xml \
            /usr/share/icons/hicolor/256x256/apps/org.trellan.Trellan.png \
            /usr/share/man/man1/trellan.1.gz /usr/share/man/man1/trellanctl.1.gz \
            /usr/share/bash-completion/completions/trellanctl /usr/share/doc/trellan/copyright \
            /usr/share/doc/trellan/changelog.Debian.gz; do
  check "package holds $path" grep -qxF "$path" "$out/contents.txt"
done
check "nothing outside /usr and udev's folder" test -z "$(grep -vE '^/(usr/|lib/udev/|lib/$|$)' "$out/contents.txt")"
check "no build or test files" test -z "$(grep -E 'bundle|/tests?/|\.a$|pedal-sim/' "$out/contents.txt")"

# Lintian: errors and warnings fail; the rest is listed in the log.
lintian --pedantic --display-info --display-experimental "$deb" >"$out/lintian.txt" 2>&1
check "lintian finds no error or warning" test -z "$(grep -E '^[EW]: ' "$out/lintian.txt")"
grep -E '^[A-Z]: ' "$out/lintian.txt" || true

# What apt would install on this system (simulated; needs the archive lists).
if compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null; then
  check "apt can install it (simulated)" bash -c "apt-get install -s '$deb' 2>/dev/null | grep -q '^Inst trellan '"
fi

# Unpacked into a throwaway root: the programs run from there.
work=$(mktemp -d); chmod 755 "$work"
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
dpkg -x "$deb" "$work/root"
chmod -R a-w "$work/root"
make_home "$work/home"
check_demo_list "$work/root/usr"
exit $fail
