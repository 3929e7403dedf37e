#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# bench/startup.sh [BUILD_DIR] [RUNS] [BASELINE_TRELLAN]
# Start-up to first paint and peak resident memory of the bundled trellan
# against a bare Qt dialog ("bare") and the same dialog showing one text
# ("bare+text"), in the same run on the same virtual X server; with
# BASELINE_TRELLAN (another build's bundled program) that one too ("baseline").
# Each program exits right after its first paint has been flushed
# (TRELLAN_EXIT_AFTER_FIRST_PAINT=1). The programs take turns run by run, so
# that a load coming and going on the machine falls on each alike. Reports
# medians and the ratios; the GUI thread's CPU from main to the first paint
# is the figure a busy machine changes least, though it leaves out what runs
# beside it on other threads.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}; runs=${2:-20}; baseline=${3:-}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
if [ -n "$baseline" ]; then
  case "$baseline" in /*) ;; *) baseline="$PWD/$baseline" ;; esac
  [ -x "$baseline" ] || { echo "startup.sh: no program at $baseline" >&2; exit 1; }
fi
if [ "${INSIDE_XVFB:-}" != 1 ]; then
  cmake --build "$build" --target trellan startup_bare_dialog >/dev/null
  # A session bus as a desktop has one (the screen reader bridge connects to
  # it at start); without one, libdbus would try to start one at each run.
  bus=()
  [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || bus=(dbus-run-session --)
  INSIDE_XVFB=1 exec "${bus[@]}" "$root/scripts/with-xvfb" 1280x800x24 "$0" "$build" "$runs" "$baseline"
fi
export QT_QPA_PLATFORM=xcb TRELLAN_EXIT_AFTER_FIRST_PAINT=1
trellan="$build/bundle/trellan"
bare="$build/bench/startup_bare_dialog"
[ -x "$bare" ] || bare=$(find "$build" -name startup_bare_dialog -type f -perm -u+x | head -n 1)
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT

names=(trellan bare bare+text)
[ -z "$baseline" ] || names+=(baseline)

# The program and arguments of NAME, in the array `program`.
program_of() {
  case "$1" in
    trellan) program=("$trellan") ;;
    bare) program=("$bare") ;;
    bare+text) program=("$bare" --with-text) ;;
    baseline) program=("$baseline") ;;
  esac
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

# Wall clock from exec to exit after the first paint (hyperfine runs its
# commands one after the other).
hyperfine_args=()
for name in "${names[@]}"; do
  program_of "$name"
  hyperfine_args+=(-n "$name" "$(printf '%q ' "${program[@]}")")
done
hyperfine --warmup 3 --runs "$runs" --style none --export-json "$tmp/h.json" "${hyperfine_args[@]}" >/dev/null
wall() { python3 -c "import json,statistics,sys; r=[x for x in json.load(open('$tmp/h.json'))['results'] if x['command']==sys.argv[1]][0]; print('%.1f' % (statistics.median(r['times'])*1000))" "$1"; }

# Time to first paint as the program reports it, and peak RSS, of one run.
measure() {  # measure NAME
  local program
  program_of "$1"
  /usr/bin/time -v "${program[@]}" >"$tmp/$1.out" 2>"$tmp/$1.time"
  sed -nE 's/^first paint: ([0-9.]+) ms since main, (-?[0-9]+) ms since process start, (-?[0-9.]+) ms of GUI-thread CPU since main$/\1 \2 \3/p' \
    "$tmp/$1.out" >>"$tmp/$1.paint"
  sed -nE 's/.*Maximum resident set size \(kbytes\): ([0-9]+)/\1/p' "$tmp/$1.time" >>"$tmp/$1.rss"
}
for _ in $(seq "$runs"); do
  for name in "${names[@]}"; do measure "$name"; done
done

report() {  # report NAME
  local main proc cpu rss
  main=$(cut -d' ' -f1 "$tmp/$1.paint" | median)
  proc=$(cut -d' ' -f2 "$tmp/$1.paint" | median)
  cpu=$(cut -d' ' -f3 "$tmp/$1.paint" | median)
  rss=$(median <"$tmp/$1.rss")
  printf '%-9s first paint %7s ms since main, %5s ms since exec, %6s ms GUI-thread CPU since main; exec-to-exit %7s ms; peak RSS %7s KiB\n' \
    "$1" "$main" "$proc" "$cpu" "$(wall "$1")" "$rss"
  echo "$main $cpu $(wall "$1") $rss" >"$tmp/$1.sum"
}
echo "medians of $runs runs each, taken in turns (warm file cache, Xvfb 1280x800x24, a session bus, load $(cut -d' ' -f1-3 /proc/loadavg)):"
for name in "${names[@]}"; do report "$name"; done
read -r tm tc tw tr <"$tmp/trellan.sum"
for base in "${names[@]:1}"; do
  read -r bm bc bw br <"$tmp/$base.sum"
  awk -v n="$base" -v tm="$tm" -v bm="$bm" -v tc="$tc" -v bc="$bc" -v tw="$tw" -v bw="$bw" -v tr="$tr" -v br="$br" 'BEGIN {
    printf "ratio trellan/%s: first paint since main %.2fx, GUI-thread CPU %.2fx, exec-to-exit %.2fx, peak RSS %.2fx\n",
      n, tm/bm, tc/bc, tw/bw, tr/br }'
done
