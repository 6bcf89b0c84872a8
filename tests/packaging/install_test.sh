#!/bin/bash
# cmake --install into a prefix and into a DESTDIR stage: exactly the
# program, its link, its manual page and the page's link, the copyright and
# the changelog, the notification's user units and the menu entry arrive
# (the units and the entry as systemd and the desktop read them), and the
# installed link runs
# both modes on a memo file that it must leave byte for byte as it was.
set -euo pipefail
build_dir=$1
man_page=$2
. "$(dirname "$0")/common.sh"

faketime_library=$(find_faketime) || fail "libfaketime not found (Debian package faketime)"

expected_tree=$'bin/Scadorin\nbin/scadorin\nlib/systemd/user/scadorin-notify.service\nlib/systemd/user/scadorin-notify.timer\nshare/applications/scadorin.desktop\nshare/doc/scadorin/changelog.gz\nshare/doc/scadorin/copyright\nshare/man/man1/Scadorin.1.gz\nshare/man/man1/scadorin.1.gz'

check_tree() {
  local root=$1
  local prefix=$2
  local tree
  tree=$(cd "$root" && find . \( -type f -o -type l \) -printf '%P\n' | LC_ALL=C sort)
  [ "$tree" = "$expected_tree" ] || fail "installed under $root:"$'\n'"$tree"
  [ -L "$root/bin/Scadorin" ] || fail "$root/bin/Scadorin is not a symbolic link"
  [ "$(readlink "$root/bin/Scadorin")" = scadorin ] ||
    fail "$root/bin/Scadorin points to $(readlink "$root/bin/Scadorin"), not to scadorin"
  [ -x "$root/bin/scadorin" ] || fail "$root/bin/scadorin is not executable"
  [ "$(readlink "$root/share/man/man1/Scadorin.1.gz")" = scadorin.1.gz ] ||
    fail "Scadorin.1.gz is not a link to scadorin.1.gz"
  gzip -dc "$root/share/man/man1/scadorin.1.gz" | cmp -s "$man_page" - || fail "installed manual page differs"
  # The service runs the program where it was installed, never a shell line.
  grep -qxF "ExecStart=$prefix/bin/scadorin --notify" "$root/lib/systemd/user/scadorin-notify.service" ||
    fail "ExecStart in $root: $(grep ExecStart "$root/lib/systemd/user/scadorin-notify.service")"
}

cmake --install "$build_dir" --prefix "$scratch/prefix" >"$scratch/install.log" 2>&1 ||
  fail "cmake --install --prefix failed: $(cat "$scratch/install.log")"
check_tree "$scratch/prefix" "$scratch/prefix"

# A staged install must put everything, the link too, under DESTDIR.
stage_prefix=/usr/local/scadorin-stage-test
DESTDIR="$scratch/stage" cmake --install "$build_dir" --prefix "$stage_prefix" \
  >"$scratch/stage.log" 2>&1 || fail "DESTDIR install failed: $(cat "$scratch/stage.log")"
check_tree "$scratch/stage$stage_prefix" "$stage_prefix"
[ ! -e "$stage_prefix" ] && [ ! -L "$stage_prefix/bin/Scadorin" ] ||
  fail "the DESTDIR install wrote to $stage_prefix itself"

# The units as the user's manager reads them: systemd-analyze exits 0 on
# an unknown key or section, so any word from it fails. It needs a runtime
# directory of its own, never the machine's.
command -v systemd-analyze >/dev/null || fail "systemd-analyze is missing (Debian package systemd)"
command -v desktop-file-validate >/dev/null ||
  fail "desktop-file-validate is missing (Debian package desktop-file-utils)"
mkdir -m 700 "$scratch/runtime"
units="$scratch/prefix/lib/systemd/user"
verify_output=$(XDG_RUNTIME_DIR="$scratch/runtime" systemd-analyze --user --man=no verify \
  "$units/scadorin-notify.service" "$units/scadorin-notify.timer" 2>&1) ||
  fail "systemd-analyze verify failed: $verify_output"
[ -z "$verify_output" ] || fail "systemd-analyze verify: $verify_output"
timer="$units/scadorin-notify.timer"
for line in OnStartupSec=1min 'OnCalendar=*-*-* 09:00:00' Persistent=true WantedBy=timers.target; do
  grep -qxF "$line" "$timer" || fail "no $line in the timer"
done
grep -qxF StandardInput=null "$units/scadorin-notify.service" || fail "the service reads a standard input"
desktop="$scratch/prefix/share/applications/scadorin.desktop"
validate_output=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $validate_output"
[ -z "$validate_output" ] || fail "desktop-file-validate: $validate_output"
grep -qxF Terminal=true "$desktop" && grep -qxF Exec=scadorin "$desktop" ||
  fail "the menu entry does not run memo entry in a terminal: $(cat "$desktop")"

# Neither memo is due on 15 June 2024: 1 July is 16 days ahead and has 15
# days of notice, the one past the boundary.
memos="$scratch/memos"
mkdir "$memos"
{
  memo_record 010724 'Rinnovo assicurazione auto' 15
  memo_record 251224 'Cena di Natale, caff\x8a e panettone' 10
} >"$memos/Memoria.dat"
cp "$memos/Memoria.dat" "$scratch/memoria.orig"

run_installed() {
  (cd "$memos" && LC_ALL=C.UTF-8 TZ=UTC timeout 20 \
    env LD_PRELOAD="$faketime_library" FAKETIME="@2024-06-15 12:00:00" \
    "$scratch/prefix/bin/$1" "${@:2}" </dev/null >"$scratch/screen" 2>&1)
}

status=0
run_installed Scadorin -d || status=$?
[ "$status" -eq 0 ] || fail "Scadorin -d exited with $status: $(cat "$scratch/screen")"
grep -qF 'Oggi è il 15  Giugno   2024' "$scratch/screen" ||
  fail "no header with today's date: $(cat -v "$scratch/screen")"
grep -qF 'Scadenzario controllato da:' "$scratch/screen" || fail "no footer"
! grep -qE 'Mancano|Trascorso|Quale' "$scratch/screen" || fail "a memo that is not due was shown"
cmp -s "$scratch/memoria.orig" "$memos/Memoria.dat" || fail "Memoria.dat changed by the daily check"
[ ! -e "$memos/\$.\$" ] || fail "\$.\$ left behind"

status=0
run_installed scadorin || status=$?
[ "$status" -eq 0 ] || fail "memo entry exited with $status"
grep -qF 'Promemoria presenti:' "$scratch/screen" || fail "no memo listing"
grep -qF ' Il 25/12/24    Cena di Natale, caffè e panettone' "$scratch/screen" ||
  fail "memo not listed: $(cat -v "$scratch/screen")"
cmp -s "$scratch/memoria.orig" "$memos/Memoria.dat" || fail "Memoria.dat changed by memo entry"

echo "install: prefix and DESTDIR trees, link and both modes as expected"
