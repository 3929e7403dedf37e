#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# bench/wav_walk.sh [TRELLANCTL] [RUNS]
# Time of the WAV reader's chunk walk on files of a valid 36-byte loop header
# followed by zeros (16 MiB and 64 MiB, holes on disk): `trellanctl wav-info`
# on the file and `trellanctl list` on a volume whose bank 6 holds it, beside
# the same commands on a canonical 44-byte loop of the same size. Medians of
# hyperfine runs, in milliseconds. Give another trellanctl (an older build)
# to compare.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
ctl=${1:-$root/build/bundle/trellanctl}
runs=${2:-10}
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT

# RIFF, WAVE, a 16-byte fmt body: PCM, mono, 44100 Hz, 32-bit.
header() {
  printf 'RIFF\044\000\000\000WAVEfmt \020\000\000\000\001\000\001\000\104\254\000\000\020\261\002\000\004\000\040\000'
}

for mib in 16 64; do
  mkdir -p "$tmp/zeros$mib/BANK6" "$tmp/loop$mib/BANK6"
  header > "$tmp/zeros$mib/BANK6/Looper.wav"
  truncate -s "${mib}M" "$tmp/zeros$mib/BANK6/Looper.wav"
  { header; printf 'data'; printf "$(printf '\\%03o\\%03o\\%03o\\%03o' 0xd4 0xff 0xff $((mib / 16 - 1)))"; } \
    > "$tmp/loop$mib/BANK6/Looper.wav"
  truncate -s "${mib}M" "$tmp/loop$mib/BANK6/Looper.wav"
done

hyperfine --warmup 1 --runs "$runs" --style none -i --export-json "$tmp/h.json" \
  -n "wav-info zeros 16M" "$ctl wav-info $tmp/zeros16/BANK6/Looper.wav" \
  -n "wav-info zeros 64M" "$ctl wav-info $tmp/zeros64/BANK6/Looper.wav" \
  -n "wav-info loop 64M" "$ctl wav-info $tmp/loop64/BANK6/Looper.wav" \
  -n "list zeros 16M" "$ctl --root $tmp/zeros16 list" \
  -n "list zeros 64M" "$ctl --root $tmp/zeros64 list" \
  -n "list loop 64M" "$ctl --root $tmp/loop64 list" >/dev/null
python3 - "$tmp/h.json" <<'PY'
import json, statistics, sys
for r in json.load(open(sys.argv[1]))['results']:
    print('%-20s median %8.1f ms  (min %.1f, max %.1f, %d runs)' % (
        r['command'], statistics.median(r['times']) * 1000, min(r['times']) * 1000,
        max(r['times']) * 1000, len(r['times'])))
PY
echo "load: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
