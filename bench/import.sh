#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# bench/import.sh [BUILD_DIR] [RUNS]
# 1. Start to "Done!" of `trellanctl import` of a 3-minute MP3 against ffmpeg
#    alone (the same arguments) plus copying its output into the bank, in the
#    same hyperfine run: medians and their ratio. trellanctl has no pause; the
#    window adds its one-second pause before writing the bank.
# 2. Peak resident memory of `trellanctl import` of 60 minutes of audio against
#    the idle program (`trellanctl list` on the same volume), median of three
#    runs each: the program's own peak (VmHWM of its /proc status, sampled until
#    it ends) and, from /usr/bin/time -v, the peak of the program or any
#    process it waited for (ffmpeg).
. "$(dirname "$0")/import_common.sh" 10 "$@"
mkdir -p "$tmp/volume/BANK3"

"$ffmpeg" -v error -f lavfi -i "sine=frequency=440:duration=180" -f lavfi -i "anoisesrc=d=180:a=0.1" \
  -filter_complex amix=inputs=2 -ac 2 -ar 48000 -c:a libmp3lame -b:a 192k -y "$tmp/three-minutes.mp3"
"$ffmpeg" -v error -f lavfi -i "sine=frequency=330:duration=3600" -ac 2 -ar 48000 -c:a libmp3lame \
  -b:a 128k -y "$tmp/sixty-minutes.mp3"

direct="$ffmpeg -nostdin -y -v info -i $tmp/three-minutes.mp3 -ac 1 -ar 44100 -af volume=0dB -acodec pcm_s32le $tmp/direct.wav && cp $tmp/direct.wav $tmp/volume/BANK3/Looper.wav"
hyperfine --warmup 2 --runs "$runs" --style none --export-json "$tmp/h.json" \
  -n trellanctl "$ctl --root $tmp/volume import 3 $tmp/three-minutes.mp3 --kind 3" \
  -n ffmpeg+copy "$direct" >/dev/null
wall() { python3 -c "import json,statistics,sys; r=[x for x in json.load(open('$tmp/h.json'))['results'] if x['command']==sys.argv[1]][0]; print('%.1f' % (statistics.median(r['times'])*1000))" "$1"; }
t_ctl=$(wall trellanctl); t_direct=$(wall ffmpeg+copy)
echo "3-minute MP3, start to Done! (median of $runs, ms): trellanctl $t_ctl, ffmpeg+copy $t_direct," \
     "ratio $(python3 -c "print('%.3f' % ($t_ctl / $t_direct))")"

rss() {  # rss COMMAND...: peak RSS in kB
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'
}
own_peak() {  # own_peak COMMAND...: the program's own VmHWM in kB, sampled until it ends
  "$@" >/dev/null 2>&1 &
  local pid=$! peak=0 now
  while now=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status" 2>/dev/null) && [ -n "$now" ]; do
    peak=$now; sleep 0.05
  done
  wait "$pid"
  echo "$peak"
}
idle=$(for i in 1 2 3; do rss "$ctl" --root "$tmp/volume" list; done | median)
busy=$(for i in 1 2 3; do own_peak "$ctl" --root "$tmp/volume" import 3 "$tmp/sixty-minutes.mp3" --kind 3; done | median)
tree=$(for i in 1 2 3; do rss "$ctl" --root "$tmp/volume" import 3 "$tmp/sixty-minutes.mp3" --kind 3; done | median)
echo "60-minute import, peak RSS (median of 3, MB): trellanctl import $((busy / 1024)), idle $((idle / 1024))," \
     "difference $(((busy - idle) / 1024)); with ffmpeg (largest process) $((tree / 1024))"
