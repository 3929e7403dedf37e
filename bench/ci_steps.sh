#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Clean build time of each build step of scripts/test, without the compiler
# cache: bench/ci_steps.sh CHECKOUT [STEP...] builds in CHECKOUT (a fresh
# clone) the steps named (default all: normal asan tsan fuzz), each in a new
# build folder, and prints one line per step: wall, user and system seconds,
# peak memory and the load average before and after. The machine's load
# changes the wall time; compare runs made under a like load. The steps are
# built by scripts/build-step, as scripts/test builds them; CI_STEPS_OPTIONS
# adds cmake options (CI_STEPS_OPTIONS=-DTRELLAN_PCH=OFF compares a build
# without the precompiled headers).
set -uo pipefail
src=$(cd "${1:?checkout}" && pwd); shift
steps=("$@"); [ ${#steps[@]} -gt 0 ] || steps=(normal asan tsan fuzz)
export CCACHE_DISABLE=1
load() { cut -d' ' -f1-3 /proc/loadavg; }
dir_of() { case $1 in normal) echo build ;; *) echo "build-$1" ;; esac; }
cd "$src"
for s in "${steps[@]}"; do
  rm -rf "${src:?}/$(dir_of "$s")"
  before=$(load)
  out=$(mktemp)
  # shellcheck disable=SC2086 # the options are words
  /usr/bin/time -f '%e %U %S %M' -o "$out" ./scripts/build-step "$s" ${CI_STEPS_OPTIONS:-} >"$src/ci_steps-$s.log" 2>&1
  rc=$?
  read -r wall user sys mem <"$out"; rm -f "$out"
  printf '%-6s rc=%d wall=%ss user=%ss sys=%ss maxrss=%sKB load-before=[%s] load-after=[%s]\n' \
    "$s" "$rc" "$wall" "$user" "$sys" "$mem" "$before" "$(load)"
done
