#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# bench/backup.sh [BUILD_DIR] [RUNS] [TMP_PARENT]
# `trellanctl backup` of a pedal volume of eleven 5-minute loops (about
# 580 MB: Looper.wav, Wav.inf and name file in BANK0..BANK10) against
# `cp -r` of the same bank folders to the same target folder, and
# `trellanctl restore` of that backup onto the volume against `cp -r` of the
# backup's bank folders onto the volume. The commands of a pair run in turn,
# RUNS rounds (trellanctl, cp -r, cp -r + sync, trellanctl, ...), so that a
# busy machine weighs on each alike; medians and their ratios. Two cache
# states:
#   warm: every source file already in the page cache (the hash's worst case);
#   cold: the source files dropped from the page cache before each run (as
#         for a pedal just plugged in), with `dd iflag=nocache count=0`.
# Before each run the target is emptied and its file system synced, so no
# run pays for the writeback of the one before. trellanctl writes every file
# to the disk and reads it back from the disk (past the page cache); cp does
# neither, so `cp -r` followed by `sync -f` of the target is the measure of a
# copy that reaches the disk, and the goal is set against it.
# Then where the time goes, each part timed by itself (medians of RUNS): the
# source read cold, SHA-256 of the volume in memory (openssl dgst), the copy
# into the page cache (cp -r, warm), its flush (sync -f), and the read back
# of the copy from the disk (dropped, then read) - the parts a backup is made
# of, from which its cost on a slower disk can be worked out; and that cost on
# a pedal whose link reads LINK_READ_MBS and writes LINK_WRITE_MBS (30 each
# unless set), with the program's own work beyond cp -r + sync (warm) added
# as if it overlapped nothing: an upper bound. Figures: docs/DEVELOPING.md.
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

now_ns() { date +%s%N; }

median() {  # median FILE: the median of the numbers in FILE, one a line
  python3 -c "import statistics,sys; print('%.0f' % statistics.median(float(l) for l in open(sys.argv[1])))" "$1"
}

timed() {  # timed OUT PREPARE COMMAND: runs PREPARE, then COMMAND, its ms appended to OUT
  local out=$1 prepare=$2 cmd=$3 start
  bash -c "$prepare" >/dev/null 2>&1
  start=$(now_ns)
  bash -c "$cmd" >/dev/null
  echo $(( ($(now_ns) - start) / 1000000 )) >> "$out"
}

run_pair() {  # run_pair NAME PREPARE CTL_COMMAND CP_COMMAND
  local name=$1 prepare=$2 ctl_cmd=$3 cp_cmd=$4 i
  rm -f "$tmp/$name".*
  for i in $(seq "$runs"); do
    timed "$tmp/$name.ctl" "$prepare" "$ctl_cmd"
    timed "$tmp/$name.cp" "$prepare" "$cp_cmd"
    timed "$tmp/$name.sync" "$prepare" "$cp_cmd && sync -f $out"
  done
  local t_ctl t_cp t_sync
  t_ctl=$(median "$tmp/$name.ctl"); t_cp=$(median "$tmp/$name.cp"); t_sync=$(median "$tmp/$name.sync")
  echo "$name (median of $runs alternating, ms): trellanctl $t_ctl, cp -r $t_cp, cp -r + sync $t_sync;" \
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

# Where the time goes: each part of a backup by itself.
files=$(find "$vol" -type f | sort | tr '\n' ' ')
rm -f "$tmp"/part.*
for i in $(seq "$runs"); do
  timed "$tmp/part.read" "$(drop "$vol")" "cat $files > /dev/null"
  timed "$tmp/part.hash" "cat $files > /dev/null" "openssl dgst -sha256 $files"
  timed "$tmp/part.write" "$empty_out && cat $files > /dev/null" "mkdir -p $out/copy && cp -r $banks $out/copy/"
  timed "$tmp/part.flush" "true" "sync -f $out"
  timed "$tmp/part.readback" "$(drop "$out")" "find $out -type f -exec cat {} + > /dev/null"
done
echo "parts of a backup (median of $runs, ms): read cold $(median "$tmp/part.read")," \
     "SHA-256 $(median "$tmp/part.hash"), copy into the cache $(median "$tmp/part.write")," \
     "flush $(median "$tmp/part.flush"), read back from the disk $(median "$tmp/part.readback")"

# On a pedal: its link, not this disk, sets the pace. The program's own work
# beyond a copy that reaches the disk (trellanctl's median less cp -r + sync's,
# warm) is added in full, as if none of it overlapped the link's transfers: an
# upper bound. A restore also reads every file back over the link (the check).
mb=$(du -sm "$vol" | cut -f1)
python3 - "$mb" "${LINK_READ_MBS:-30}" "${LINK_WRITE_MBS:-30}" \
  "$(median "$tmp/backup-warm.ctl")" "$(median "$tmp/backup-warm.sync")" \
  "$(median "$tmp/restore-warm.ctl")" "$(median "$tmp/restore-warm.sync")" <<'PY'
import sys
mb, read, write, b_ctl, b_sync, r_ctl, r_sync = map(float, sys.argv[1:])
pedal_read, pedal_write = mb / read, mb / write
backup = (pedal_read + max(0.0, b_ctl - b_sync) / 1000) / pedal_read
device = pedal_write + pedal_read
restore = device + max(0.0, r_ctl - r_sync) / 1000
print("on a pedal whose link reads %.0f MB/s and writes %.0f MB/s (%.0f MB): backup at most %.2fx cp -r + sync;"
      " restore at most %.2fx the device's own work (write, then read back), %.2fx cp -r + sync"
      % (read, write, mb, backup, restore / device, restore / pedal_write))
PY
