#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# bench/loudness.sh [BUILD_DIR] [RUNS]
# Loudness matching with `trellanctl import --loudness` (target -16 LUFS):
# 1. a quiet (-30 LUFS) and a loud (-8 LUFS) 3-minute stereo MP3 each end
#    within 1 LU of the target and under -1 dBTP, read by ffmpeg's ebur128
#    (true peak) on the bank's Looper.wav;
# 2. start to "Done!" of the matching import against a plain import of the
#    same file, in one run that takes them in turn (so a change in the
#    machine's load meets both alike): medians of wall time and of CPU time
#    (user + system, ffmpeg included) and their ratios; the wall ratio must be
#    at most 2.1.
# Exit status 1 when a figure misses its goal.
. "$(dirname "$0")/import_common.sh" 10 "$@"

measure() {  # measure FILE: "<integrated LUFS> <true peak dBTP>" by ebur128
  "$ffmpeg" -nostdin -hide_banner -i "$1" -af ebur128=peak=true:framelog=verbose -f null - 2>&1 |
    awk '/^ *I:/ {i=$2} /^ *Peak:/ {p=$2} END {print i, p}'
}
# A 3-minute stereo source at `level` LUFS: a chord over pink noise, pressed
# by a limiter for the loud one, then set to the level with one measured gain.
make_source() {  # make_source NAME LEVEL PRESS_DB
  local name=$1 level=$2 press=$3
  "$ffmpeg" -v error -f lavfi -i "sine=f=220:d=180" -f lavfi -i "sine=f=277:d=180" -f lavfi -i "sine=f=330:d=180" \
    -f lavfi -i "anoisesrc=c=pink:a=0.2:d=180:seed=5" -f lavfi -i "anoisesrc=c=pink:a=0.2:d=180:seed=6" \
    -filter_complex "[0][1][2][3]amix=inputs=4:normalize=0[l];[0][1][2][4]amix=inputs=4:normalize=0[r];[l][r]join=inputs=2:channel_layout=stereo,volume=${press}dB,alimiter=limit=0.97:level=false" \
    -ar 48000 -c:a pcm_f32le -y "$tmp/$name-raw.wav"
  local now gain
  read -r now _ < <(measure "$tmp/$name-raw.wav")
  gain=$(python3 -c "print($level - ($now))")
  "$ffmpeg" -v error -i "$tmp/$name-raw.wav" -af "volume=${gain}dB" -c:a libmp3lame -b:a 192k -y "$tmp/$name.mp3"
}
make_source quiet -30 -12
make_source loud -8 12

status=0
for name in quiet loud; do
  read -r src_i src_tp < <(measure "$tmp/$name.mp3")
  "$ctl" --root "$tmp/volume" import 3 "$tmp/$name.mp3" --kind 3 --loudness >/dev/null
  read -r out_i out_tp < <(measure "$tmp/volume/BANK3/Looper.wav")
  ok=$(python3 -c "print('ok' if abs($out_i + 16) <= 1 and $out_tp <= -1 else 'MISSED')")
  [ "$ok" = ok ] || status=1
  echo "$name source $src_i LUFS / $src_tp dBTP -> Looper.wav $out_i LUFS / $out_tp dBTP: $ok"

  times() {  # times ARGS...: "<wall s> <cpu s>" of one import
    /usr/bin/time -f "%e %U %S" -o "$tmp/t" "$ctl" --root "$tmp/volume" import 3 "$tmp/$name.mp3" --kind 3 "$@" >/dev/null
    awk '{print $1, $2 + $3}' "$tmp/t"
  }
  times >/dev/null; times --loudness >/dev/null   # warm-up
  : >"$tmp/plain"; : >"$tmp/loud"
  for ((r = 0; r < runs; r++)); do
    times >>"$tmp/plain"
    times --loudness >>"$tmp/loud"
  done
  w_plain=$(cut -d' ' -f1 "$tmp/plain" | median); w_loud=$(cut -d' ' -f1 "$tmp/loud" | median)
  c_plain=$(cut -d' ' -f2 "$tmp/plain" | median); c_loud=$(cut -d' ' -f2 "$tmp/loud" | median)
  read -r wall cpu ok < <(python3 -c "w=$w_loud/$w_plain; c=$c_loud/$c_plain; print('%.3f %.3f %s' % (w, c, 'ok' if w <= 2.1 else 'MISSED'))")
  [ "$ok" = ok ] || status=1
  echo "$name, start to Done! (median of $runs, s): wall --loudness $w_loud, plain $w_plain, ratio $wall: $ok;" \
       "CPU --loudness $c_loud, plain $c_plain, ratio $cpu"
done
exit $status
