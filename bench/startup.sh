#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# bench/startup.sh [BUILD_DIR] [RUNS]
# Start-up to first paint and peak resident memory of the bundled trellan
# against a bare Qt dialog ("bare") and the same dialog showing one text
# ("bare+text"), in the same run on the same virtual X server.
# Each program exits right after its first paint has been flushed
# (TRELLAN_EXIT_AFTER_FIRST_PAINT=1). Reports medians and the ratios.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}; runs=${2:-20}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
if [ "${INSIDE_XVFB:-}" != 1 ]; then
  cmake --build "$build" --target trellan startup_bare_dialog >/dev/null
  INSIDE_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$build" "$runs"
fi
export QT_QPA_PLATFORM=xcb TRELLAN_EXIT_AFTER_FIRST_PAINT=1
trellan="$build/bundle/trellan"
bare="$build/bench/startup_bare_dialog"
[ -x "$bare" ] || bare=$(find "$build" -name startup_bare_dialog -type f -perm -u+x | head -n 1)
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

# Wall clock from exec to exit after the first paint.
hyperfine --warmup 3 --runs "$runs" --style none --export-json "$tmp/h.json" \
  -n trellan "$trellan" -n bare "$bare" -n bare+text "$bare --with-text" >/dev/null
wall() { python3 -c "import json,statistics,sys; r=[x for x in json.load(open('$tmp/h.json'))['results'] if x['command']==sys.argv[1]][0]; print('%.1f' % (statistics.median(r['times'])*1000))" "$1"; }

# Time to first paint as the program reports it, and peak RSS, per run.
measure() {  # measure NAME PROGRAM [ARGS...]
  local name=$1 i; shift
  set -- "$name" "$@"
  for i in $(seq "$runs"); do
    /usr/bin/time -v "${@:2}" >"$tmp/$1.out" 2>"$tmp/$1.time"
    sed -nE 's/^first paint: ([0-9.]+) ms since main, (-?[0-9]+) ms since process start/\1 \2/p' "$tmp/$1.out" >>"$tmp/$1.paint"
    sed -nE 's/.*Maximum resident set size \(kbytes\): ([0-9]+)/\1/p' "$tmp/$1.time" >>"$tmp/$1.rss"
  done
}
measure trellan "$trellan"
measure bare "$bare"
measure bare+text "$bare" --with-text

report() {  # report NAME
  local main proc rss
  main=$(cut -d' ' -f1 "$tmp/$1.paint" | median)
  proc=$(cut -d' ' -f2 "$tmp/$1.paint" | median)
  rss=$(median <"$tmp/$1.rss")
  printf '%-9s first paint %7s ms since main, %5s ms since exec; exec-to-exit %7s ms; peak RSS %7s KiB\n' \
    "$1" "$main" "$proc" "$(wall "$1")" "$rss"
  echo "$main $proc $(wall "$1") $rss" >"$tmp/$1.sum"
}
echo "medians of $runs runs each (warm file cache, Xvfb 1280x800x24):"
report trellan
report bare
report bare+text
read -r tm tp tw tr <"$tmp/trellan.sum"
for base in bare bare+text; do
  read -r bm bp bw br <"$tmp/$base.sum"
  awk -v n="$base" -v tm="$tm" -v bm="$bm" -v tw="$tw" -v bw="$bw" -v tr="$tr" -v br="$br" 'BEGIN {
    printf "ratio trellan/%s: first paint since main %.2fx, exec-to-exit %.2fx, peak RSS %.2fx\n", n, tm/bm, tw/bw, tr/br }'
done
