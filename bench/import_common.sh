# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the import benchmarks (import.sh, loudness.sh):
#   . "$(dirname "$0")/import_common.sh" DEFAULT_RUNS [BUILD_DIR] [RUNS]
# Builds trellanctl in BUILD_DIR (default build/) and sets `build`, `runs`,
# `ctl` (the bundle's trellanctl), `ffmpeg` (the bundle's transcoder) and `tmp`
# (a folder removed on exit, holding an empty pedal volume `$tmp/volume`);
# `median` reads numbers, one a line, and prints their median.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=$1; shift
build=${1:-build}; runs=${2:-$runs}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
cmake --build "$build" --target trellanctl >/dev/null
ctl="$build/bundle/trellanctl"
ffmpeg="$build/bundle/bin/ffmpeg"
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/volume"

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
