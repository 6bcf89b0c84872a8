#!/bin/bash
# cpack -G DEB: the package holds the program, its link, its manual page
# (and the page's link for the other name), its copyright and changelog,
# the notification's user units and the menu entry, nothing else; its
# control fields are right (it depends on what it links, and with --notify
# on libsystemd, which it loads when --notify runs), lintian finds
# nothing to warn of, and the program unpacked from it runs.
set -euo pipefail
build_dir=$1
version=$2
man_page=$3
with_notify=$4
. "$(dirname "$0")/common.sh"

if ! command -v dpkg-deb >/dev/null; then
  echo "dpkg-deb not installed: no Debian package to check"
  exit 77
fi

(cd "$build_dir" && cpack -G DEB -B "$scratch/out") >"$scratch/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$scratch/cpack.log")"
deb="$scratch/out/scadorin_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $deb; cpack made: $(ls "$scratch/out")"

# Everything but directories, as paths (and link targets).
contents=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' |
  LC_ALL=C sort)
expected=$'./usr/bin/Scadorin -> scadorin\n./usr/bin/scadorin\n./usr/lib/systemd/user/scadorin-notify.service\n./usr/lib/systemd/user/scadorin-notify.timer\n./usr/share/applications/scadorin.desktop\n./usr/share/doc/scadorin/changelog.gz\n./usr/share/doc/scadorin/copyright\n./usr/share/man/man1/Scadorin.1.gz -> scadorin.1.gz\n./usr/share/man/man1/scadorin.1.gz'
[ "$contents" = "$expected" ] || fail "package contents:"$'\n'"$contents"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = scadorin ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Maintainer)" = "Scadorin team <team@scadorin.invalid>" ] || fail "Maintainer: $(field Maintainer)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[[ "$(field Depends)" == *libc6* ]] ||
  fail "Depends: $(field Depends)"
# The program never links libsystemd, so that a start without --notify
# does not load it; a package built with --notify still depends on it.
needed=$(readelf -d "$build_dir/scadorin") || fail "readelf -d $build_dir/scadorin"
[[ "$needed" != *"NEEDED"*libsystemd* ]] || fail "links libsystemd:"$'\n'"$needed"
if [ "$with_notify" = ON ]; then
  [[ "$(field Depends)" == *"libsystemd0 (>= 241)"* ]] ||
    fail "built with --notify, but Depends: $(field Depends)"
else
  [[ "$(field Depends)" != *libsystemd* ]] || fail "built without --notify, but Depends: $(field Depends)"
fi
[[ "$(field Description)" == "deadline reminder for the terminal"* ]] ||
  fail "Description: $(field Description)"

if command -v lintian >/dev/null; then
  # Errors and warnings fail; the informational tags are left to taste.
  lintian_status=0
  lintian --fail-on error,warning "$deb" >"$scratch/lintian.log" 2>&1 || lintian_status=$?
  [ "$lintian_status" -eq 0 ] || fail "lintian (status $lintian_status):"$'\n'"$(cat "$scratch/lintian.log")"
  lintian_note="lintian clean"
else
  lintian_note="lintian not installed: not linted"
fi

dpkg-deb -x "$deb" "$scratch/root"
grep -qxF "ExecStart=/usr/bin/scadorin --notify" "$scratch/root/usr/lib/systemd/user/scadorin-notify.service" ||
  fail "packaged service: $(grep ExecStart "$scratch/root/usr/lib/systemd/user/scadorin-notify.service")"
gzip -dc "$scratch/root/usr/share/man/man1/scadorin.1.gz" | cmp -s "$man_page" - ||
  fail "packaged manual page differs"
mkdir "$scratch/memos"
: >"$scratch/memos/Memoria.dat"
status=0
(cd "$scratch/memos" && LC_ALL=C.UTF-8 timeout 20 "$scratch/root/usr/bin/Scadorin" -d \
  </dev/null >"$scratch/screen" 2>&1) || status=$?
[ "$status" -eq 0 ] || fail "unpacked Scadorin -d exited with $status: $(cat "$scratch/screen")"
grep -qF 'Oggi è il' "$scratch/screen" || fail "unpacked program shows no header"
[ ! -s "$scratch/memos/Memoria.dat" ] || fail "an empty memo file grew"

echo "deb: $(basename "$deb") with $(field Depends); $lintian_note"
