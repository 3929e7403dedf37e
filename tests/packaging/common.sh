# Shared by the install and package tests: checks that print "ok: ..." or
# "FAIL: ..." and remember a failure in $fail.
fail=0
ok() { echo "ok: $*"; }
bad() { echo "FAIL: $*"; fail=1; }
check() {  # check WHAT COMMAND... : the command succeeds
  local what=$1; shift
  if "$@"; then ok "$what"; else bad "$what"; fi
}

# as_user COMMAND...: runs as a normal user (nobody when this runs as root),
# with its own home and XDG folders under $home.
as_user() {
  local env=(HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache"
             XDG_STATE_HOME="$home/.local/state" XDG_DATA_HOME="$home/.local/share"
             QT_QPA_PLATFORM=offscreen PATH=/usr/bin:/bin)
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid=nobody --regid=nogroup --clear-groups env -i "${env[@]}" "$@"
  else
    env -i "${env[@]}" "$@"
  fi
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
