#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# smoke_demo.sh TRELLAN TRELLANCTL OUT_DIR
# Starts `trellan --demo` under a virtual X server with its own cache folder,
# waits until the demo loops' names show in the bank list, keeps screenshots in
# OUT_DIR, and checks that trellanctl --root lists the same banks' loops.
set -euo pipefail
# A step that fails says where, even when it prints nothing itself.
trap 'echo "$(basename "$0"): line $LINENO failed (status $?)" >&2' ERR
if [ "${1:-}" != "--inside" ]; then
  # A session bus of its own, as in smoke_run.sh.
  exec dbus-run-session -- "$(dirname "$0")/../../scripts/with-xvfb" 1280x800x24 "$0" --inside "$@"
fi
program=$2; ctl=$3; out=$4
rm -rf "$out"; mkdir -p "$out"
export XDG_CACHE_HOME=$out/cache
# Sanitizer builds: the demo preloads the virtual pedal ahead of the runtime.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
QT_QPA_PLATFORM=xcb TRELLAN_REPORT_FIRST_PAINT=1 "$program" --demo >"$out/trellan.out" 2>"$out/trellan.err" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

title="Trellan V1.0.0 (demo)"
window=""
for _ in $(seq 300); do
  window=$(xwininfo -root -tree | awk -v t="\"$title\"" 'index($0, t) {print $1; exit}')
  [ -n "$window" ] && break
  kill -0 "$pid" 2>/dev/null || { echo "trellan --demo ended"; cat "$out/trellan.out" "$out/trellan.err"; exit 1; }
  sleep 0.1
done
[ -n "$window" ] || { echo "no window titled $title"; exit 1; }

# The banks trellanctl lists with a loop, e.g. "0 1 2 4 7".
listed=$("$ctl" --root "$XDG_CACHE_HOME/trellan/demo/volume" list | awk -F'\t' '$2 != "" {printf "%s ", $1}')
echo "trellanctl --root lists loops in banks: $listed"
[ "$(wc -w <<<"$listed")" -ge 3 ] || { echo "FAIL: fewer than three demo loops"; exit 1; }

# Rows whose name cell holds text (pixels other than the list's background).
# Rows are 18 px high from y = 72; the name column spans x = 576 to 750.
named_rows() {
  for row in $(seq 0 10); do
    local y=$((74 + 18 * row))
    local ink; ink=$(convert "$1" -crop "170x14+578+$y" +repage -fill black +opaque "srgb(38,25,48)" \
                     -fill white -opaque "srgb(38,25,48)" -negate -format '%[fx:mean>0.01]' info:)
    [ "$ink" = 1 ] && printf '%s ' "$row"
  done
  return 0
}
shown=""
for _ in $(seq 50); do
  timeout 30 import -window "$window" "$out/demo-window.png"
  shown=$(named_rows "$out/demo-window.png")
  [ "$shown" = "$listed" ] && break
  sleep 0.2
done
timeout 30 import -window root "$out/demo-screen.png"
echo "rows with a name on screen: $shown"
echo "screenshots: $out/demo-screen.png $out/demo-window.png"
[ "$shown" = "$listed" ] || { echo "FAIL: the window's named rows differ from trellanctl's"; exit 1; }
echo "ok: the demo window lists the demo volume's loops"
