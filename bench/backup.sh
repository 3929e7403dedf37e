#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# bench/backup.sh [BUILD_DIR] [RUNS] [TMP_PARENT]
# `trellanctl backup` of a pedal volume of eleven 5-minute loops (about
# 580 MB: Looper.wav, Wav.inf and name file in BANK0..BANK10) against
# `cp -r` of the same bank folders to the same target folder, and
# `trellanctl restore` of that backup onto the volume against `cp -r` of the
# backup's bank folders onto the volume, each pair in one hyperfine run
# (alternating, medians and their ratio). Two cache states:
#   warm: every file already in the page cache (the hash's worst case);
#   cold: the source files dropped from the page cache before each run (as
#         for a pedal just plugged in), with `dd iflag=nocache count=0`.
# Before each run the target is emptied and its file system synced, so no
# run pays for the writeback of the one before. The backup writes its files
# through to the disk (fdatasync) and reads them back; cp does neither, so
# a third command, cp -r followed by `sync -f` of the target, shows what
# putting the copy on the disk costs by itself.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}; runs=${2:-5}; parent=${3:-${TMPDIR:-/tmp}}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
ctl=${TRELLANCTL:-$build/bundle/trellanctl}   # another trellanctl to measure
[ -n "${TRELLANCTL:-}" ] || cmake --build "$build" --target trellanctl >/dev/null
tmp=$(mktemp -d "$parent/trellan-backup-bench.XXXXXX"); trap 'rm -rf "$tmp"' EXIT
vol="$tmp/volume"; out="$tmp/out"
mkdir -p "$vol" "$out"

loop_bytes=$((${BENCH_LOOP_SECONDS:-300} * 176400))   # 5 minutes, mono 44100 Hz 32-bit
for bank in $(seq 0 10); do
  mkdir -p "$vol/BANK$bank"
  { printf 'RIFF'; head -c 40 /dev/zero; head -c "$loop_bytes" /dev/urandom; } > "$vol/BANK$bank/Looper.wav"
  head -c 304 /dev/urandom > "$vol/BANK$bank/Wav.inf"
  printf 'Loop %02d' "$bank" | head -c 32 > "$vol/BANK$bank/$bank.htn"
done
banks=$(for bank in $(seq 0 10); do printf '%s ' "$vol/BANK$bank"; done)
echo "volume: $(du -sm "$vol" | cut -f1) MB in 11 banks"

# The backup that the restores put back, kept apart from the backups' target.
"$ctl" --root "$vol" backup "$tmp" >/dev/null
backup=$(find "$tmp" -mindepth 1 -maxdepth 1 -name 'Trellan backup *' | head -1)
backup_banks=$(for bank in $(seq 0 10); do printf '"%s" ' "$backup/BANK$bank"; done)

drop() {  # drop FOLDER: the command that takes its files out of the page cache
  echo "find \"$1\" -type f -exec dd if={} iflag=nocache count=0 status=none ';'"
}

median_ms() {
  python3 -c "import json,statistics,sys; r=[x for x in json.load(open(sys.argv[1]))['results'] if x['command']==sys.argv[2]][0]; print('%.0f' % (statistics.median(r['times'])*1000))" "$@"
}

run_pair() {  # run_pair NAME PREPARE CTL_COMMAND CP_COMMAND
  local name=$1 prepare=$2 ctl_cmd=$3 cp_cmd=$4
  hyperfine --runs "$runs" ${BENCH_HYPERFINE_OPTIONS:---style none} --export-json "$tmp/$name.json" --prepare "$prepare" \
    -n trellanctl "$ctl_cmd" -n cp "$cp_cmd" -n cp+sync "$cp_cmd && sync -f $(dirname "$out")" >/dev/null
  local t_ctl t_cp t_sync
  t_ctl=$(median_ms "$tmp/$name.json" trellanctl); t_cp=$(median_ms "$tmp/$name.json" cp)
  t_sync=$(median_ms "$tmp/$name.json" cp+sync)
  echo "$name (median of $runs, ms): trellanctl $t_ctl, cp -r $t_cp, cp -r + sync $t_sync;" \
       "ratio to cp -r $(python3 -c "print('%.2f' % ($t_ctl / $t_cp))")," \
       "to cp -r + sync $(python3 -c "print('%.2f' % ($t_ctl / $t_sync))")"
}

empty_out="rm -rf $out/* $out/.[!.]* && sync -f $out"
for cache in warm cold; do
  prepare="$empty_out"
  [ "$cache" = cold ] && prepare="$prepare && $(drop "$vol")"
  run_pair "backup-$cache" "$prepare" "$ctl --root $vol backup $out" "mkdir -p $out/copy && cp -r $banks $out/copy/"
done
for cache in warm cold; do
  prepare="sync -f $vol"
  [ "$cache" = cold ] && prepare="$prepare && $(drop "$backup")"
  run_pair "restore-$cache" "$prepare" "$ctl --root $vol restore \"$backup\"" "cp -r $backup_banks $vol/"
done
