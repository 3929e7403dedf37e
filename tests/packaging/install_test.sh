#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# install_test.sh BUILD_DIR OUT_DIR
# Installs the build into a throwaway root (DESTDIR, prefix /usr) and checks the
# layout, the desktop entry and metainfo, the manual pages, the bash completion,
# and that the installed programs run as a normal user from a program folder
# they may not write (the import's files then go to the user's XDG folders).
set -uo pipefail
build=$1; out=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
rm -rf "$out"; mkdir -p "$out"
work=$(mktemp -d); chmod 755 "$work"
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
root=$work/root; prefix=$root/usr
DESTDIR=$root cmake --install "$build" --prefix /usr >"$out/install.log" || { cat "$out/install.log"; exit 1; }
# The throwaway root lacks the system's ffmpeg, which the package depends on
# and the program folder's bin/ffmpeg points to.
ln -s "$(command -v ffmpeg)" "$prefix/bin/ffmpeg"
# The installed files belong to root and may not be written by the user.
[ "$(id -u)" -ne 0 ] || chown -R root:root "$root"
chmod -R a-w,a+rX "$root"

program_dir=$(dirname "$(readlink -f "$prefix/bin/trellanctl")")
app=org.trellan.Trellan
# Layout.
for f in trellan trellanctl; do
  check "bin/$f links to the program folder" test "$(readlink -f "$prefix/bin/$f")" = "$program_dir/$f" -a -x "$program_dir/$f"
done
check "program folder under the library folder" test "$(dirname "$program_dir")" != "$prefix/bin" -a "$(basename "$program_dir")" = trellan
for f in pedal-keys.conf img/Kelmo_log.png demo/libpedal_sim.so; do
  check "program folder holds $f" test -f "$program_dir/$f"
done
ffmpeg_link=$(readlink "$program_dir/bin/ffmpeg")
check "bin/ffmpeg is the system's ffmpeg" test "$(realpath -m "${program_dir#"$root"}/bin/$ffmpeg_link")" = "$(command -v ffmpeg)"
check "udev rule installed" test -f "$root/lib/udev/rules.d/70-trellan-pedal.rules" -o -f "$prefix/lib/udev/rules.d/70-trellan-pedal.rules"
# The rule names the ids the program looks for, no more and no fewer.
rule_ids=$(sed -nE 's/.*ATTRS\{idVendor\}=="([0-9a-f]{4})", ATTRS\{idProduct\}=="([0-9a-f]{4})".*/\1:\2/p' \
             "$here/../../packaging/70-trellan-pedal.rules" | sort)
check "the udev rule names the ids of trellanctl --list-ids" \
  test "$rule_ids" = "$("$prefix/bin/trellanctl" --list-ids | sort)" -a -n "$rule_ids"
for size in 16 32 48 64 128 256; do
  icon=$prefix/share/icons/hicolor/${size}x$size/apps/$app.png
  check "icon ${size}x$size" test "$(identify -format '%wx%h' "$icon" 2>/dev/null)" = "${size}x$size"
done

# Desktop entry and metainfo.
desktop=$prefix/share/applications/$app.desktop
check "desktop-file-validate" desktop-file-validate "$desktop"
check "appstreamcli validate" appstreamcli validate --no-net --pedantic --no-color "$prefix/share/metainfo/$app.metainfo.xml"
check "metainfo has a screenshot caption and content rating" \
  grep -q '<caption>.*</caption>' "$prefix/share/metainfo/$app.metainfo.xml"
grep -q '<content_rating type="oars-1.1"' "$prefix/share/metainfo/$app.metainfo.xml" || bad "content rating"
while IFS= read -r exec; do
  program=${exec#Exec=}; program=${program%% *}
  check "desktop $exec runs an installed program" test -x "$prefix/bin/$program"
done < <(grep '^Exec=' "$desktop")
icon=$(sed -n 's/^Icon=//p' "$desktop")
check "desktop Icon=$icon is in hicolor" test -f "$prefix/share/icons/hicolor/48x48/apps/$icon.png"

# Manual pages: render without warnings, and name every command.
for page in trellan trellanctl; do
  file=$prefix/share/man/man1/$page.1.gz
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" 2>"$out/man-$page.err")
  check "man -l $page renders cleanly" test -n "$text" -a ! -s "$out/man-$page.err"
  [ "$page" = trellan ] || mapfile -t synopses < <("$prefix/bin/trellanctl" --help | sed -n 's/^  \([a-z]\)/\1/p')
done
ctl_page=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$prefix/share/man/man1/trellanctl.1.gz" 2>/dev/null)
for synopsis in "${synopses[@]}"; do
  command=${synopsis%% *}
  check "man trellanctl describes $command" grep -qE "^ {7}$command( |$)" <<<"$ctl_page"
done

# Bash completion, loaded as bash-completion loads it, completing with the
# installed trellanctl.
complete_words() {  # complete_words WORD...: the completions of the last word
  PATH="$prefix/bin:$PATH" bash -c '
    . /usr/share/bash-completion/bash_completion
    . "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _trellanctl
    printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' _ "$prefix/share/bash-completion/completions/trellanctl" "$@"
}
commands=$(printf '%s\n' "${synopses[@]%% *}" | sort | tr '\n' ' ')
check "completion offers the commands" test "$(complete_words trellanctl '')" = "$commands"
check "completion offers banks" test "$(complete_words trellanctl --root /tmp rename '')" = "0 1 10 2 3 4 5 6 7 8 9 "
check "completion offers an option's values" test "$(complete_words trellanctl import 3 x.wav --kind '')" = "1 2 3 "
check "completion offers the global options" test "$(complete_words trellanctl --)" = "--demo --help --keys --list-ids --quiet --root --version "
check "completion of trellan loads" bash -c ". /usr/share/bash-completion/bash_completion; . '$prefix/share/bash-completion/completions/trellan'; complete -p trellan >/dev/null"

# The installed programs, run as a normal user.
make_home "$work/home"
version=$(as_user "$prefix/bin/trellan" --version)
check "installed trellan --version" test "$version" = "trellan 1.0.0"
check_demo_list "$prefix"
check_readonly_import "$prefix" as_user 3
if [ "$(id -u)" -eq 0 ]; then
  check_readonly_import "$prefix" as_root 5
else
  echo "skip: the installed import as root (not root)"
fi
exit $fail
