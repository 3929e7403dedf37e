#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# smoke_run.sh TRELLAN OUT_DIR [SCALE]
# Starts the bundled program under a virtual X server, waits for its first
# paint, keeps screenshots of the screen and of the main window in OUT_DIR and
# checks the window's size and a few of its pixels. SCALE (1 or 2, default 1)
# runs it with QT_SCALE_FACTOR=SCALE: the same layout with SCALE times the pixels.
set -euo pipefail
# A step that fails says where, even when it prints nothing itself.
trap 'echo "$(basename "$0"): line $LINENO failed (status $?)" >&2' ERR
if [ "${1:-}" != "--inside" ]; then
  scale=${3:-1}
  # A session bus of its own, as a desktop has: without one, the accessibility
  # bridge's connect makes libdbus fork to autolaunch one, and a child forked
  # while the start-up threads allocate can hang under AddressSanitizer.
  exec dbus-run-session -- "$(dirname "$0")/../../scripts/with-xvfb" "$((1280 * scale))x$((800 * scale))x24" \
    "$0" --inside "$@"
fi
program=$2; out=$3; scale=${4:-1}
mkdir -p "$out"
log="$out/trellan.out"
# Emptied before the start: the wait below must not find an earlier run's line
# before the program's own output replaces it.
: >"$log"
QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale TRELLAN_REPORT_FIRST_PAINT=1 "$program" >"$log" 2>"$out/trellan.err" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

# Every wait is bounded: a step that cannot finish fails the test instead of
# holding it (import, given a window it cannot find, waits for a mouse click).
for _ in $(seq 300); do
  grep -q '^first paint:' "$log" && break
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "trellan ended before its first paint"; cat "$out/trellan.err"; exit 1
  fi
  sleep 0.1
done
grep -q '^first paint:' "$log" || { echo "no first paint within 30 s"; exit 1; }
window=""
for _ in $(seq 100); do
  window=$(xwininfo -root -tree | awk '/"Trellan V1.0.0"/ {print $1; exit}')
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "no window titled Trellan V1.0.0"; exit 1; }
timeout 30 import -window root "$out/screen.png"
# The window's picture is cut from the screen's: without a compositor X keeps
# no content for the part of a window another covers (the no-pedal message box
# would show as a black rectangle), and the screen shows what the user sees.
geometry=$(xwininfo -id "$window" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
  /^ *Width/ {w=$NF} /^ *Height/ {h=$NF} END {print w "x" h "+" x "+" y}')
convert "$out/screen.png" -crop "$geometry" +repage "$out/main-window.png"
kill -0 "$pid" || { echo "trellan ended after its first paint"; exit 1; }

fail=0
expect() {  # expect WHAT ACTUAL EXPECTED
  if [ "$2" = "$3" ]; then echo "ok: $1 = $2"; else echo "FAIL: $1 = $2, expected $3"; fail=1; fi
}
# Places are given in logical pixels; every one of the SCALE x SCALE device
# pixels it covers is checked.
pixel() { convert "$out/main-window.png" -format "%[pixel:p{$1,$2}]" info:; }
expect_area() {  # expect_area WHAT X Y EXPECTED
  local dx dy
  for dx in $(seq 0 $((scale - 1))); do
    for dy in $(seq 0 $((scale - 1))); do
      expect "$1 ($dx,$dy)" "$(pixel $(($2 * scale + dx)) $(($3 * scale + dy)))" "$4"
    done
  done
}
expect "window size" "$(identify -format '%wx%h' "$out/main-window.png")" "$((950 * scale))x$((602 * scale))"
expect_area "window background" 300 300 "srgb(21,10,29)"
expect_area "list below the rows" 700 500 "srgb(38,25,48)"
expect_area "header fill below its band" 500 72 "srgb(76,85,118)"
echo "screenshots: $out/screen.png $out/main-window.png"
exit $fail
