# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the install and package tests: checks that print "ok: ..." or
# "FAIL: ..." and remember a failure in $fail.
fail=0
ok() { echo "ok: $*"; }
bad() { echo "FAIL: $*"; fail=1; }
check() {  # check WHAT COMMAND... : the command succeeds
  local what=$1; shift
  if "$@"; then ok "$what"; else bad "$what"; fi
}

# The environment of a run: its own home and XDG folders under $home.
home_env() {
  echo HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
       XDG_STATE_HOME="$home/.local/state" XDG_DATA_HOME="$home/.local/share" \
       QT_QPA_PLATFORM=offscreen PATH=/usr/bin:/bin
}

# as_user COMMAND...: runs as a normal user (nobody when this runs as root).
as_user() {
  local env; read -ra env <<<"$(home_env)"
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid=nobody --regid=nogroup --clear-groups env -i "${env[@]}" "$@"
  else
    env -i "${env[@]}" "$@"
  fi
}

# as_root COMMAND...: runs as root (for whom every folder is writable).
as_root() {
  local env; read -ra env <<<"$(home_env)"
  env -i "${env[@]}" "$@"
}

# make_home DIR: a home folder the normal user owns.
make_home() {
  home=$1
  mkdir -p "$home"
  [ "$(id -u)" -ne 0 ] || chown nobody:nogroup "$home"
}

# check_demo_list PREFIX: the installed trellan --demo writes the demo volume
# (and starts its window offscreen with the shipped virtual pedal), then the
# installed trellanctl lists it; both as the normal user.
check_demo_list() {
  local prefix=$1 volume="$home/.cache/trellan/demo/volume"
  if as_user env TRELLAN_EXIT_AFTER_FIRST_PAINT=1 timeout 60 "$prefix/bin/trellan" --demo >"$home.demo.out" 2>&1 &&
     grep -q '^first paint:' "$home.demo.out"; then
    ok "installed trellan --demo starts"
  else
    bad "installed trellan --demo starts"; cat "$home.demo.out"
  fi
  local list; list=$(as_user "$prefix/bin/trellanctl" --root "$volume" list)
  if [ "$(wc -l <<<"$list")" -eq 11 ] && [ "$(grep -cP '^\d+\t\S.*\t\d\d:\d\d:\d\d$' <<<"$list")" -ge 3 ]; then
    ok "installed trellanctl --root lists the demo loops"
  else
    bad "installed trellanctl --root lists the demo loops:"; echo "$list"
  fi
}

# check_readonly_import PREFIX RUNNER BANK: the installed trellanctl, run by
# RUNNER (as_user or as_root), imports a short tone into the demo volume's
# BANK. An installed program folder is not the program's to write, even for
# root who may: the working file and the log go to the XDG folders and the
# program folder stays as installed.
check_readonly_import() {
  local prefix=$1 run=$2 bank=$3 volume="$home/.cache/trellan/demo/volume" program_dir before
  program_dir=$(dirname "$(readlink -f "$prefix/bin/trellanctl")")
  before=$(find "$program_dir" | sort)
  rm -rf "$home/.local/state/trellan/Log"
  sox -n -r 48000 -c 2 -b 16 "$home.tone.wav" synth 1.5 sine 330 && chmod a+r "$home.tone.wav"
  if $run "$prefix/bin/trellanctl" --root "$volume" import "$bank" "$home.tone.wav" --name "Installed import" \
       >"$home.import.out" 2>&1; then
    ok "installed trellanctl import runs ($run)"
  else
    bad "installed trellanctl import runs ($run)"; cat "$home.import.out"
  fi
  check "the imported loop is listed ($run)" \
    grep -qP "^$bank\tInstalled import\t00:00:01\$" <($run "$prefix/bin/trellanctl" --root "$volume" list)
  check "the import's log is in XDG_STATE_HOME ($run)" compgen -G "$home/.local/state/trellan/Log/*"
  check "the program folder is left as installed ($run)" test "$(find "$program_dir" | sort)" = "$before"
}
