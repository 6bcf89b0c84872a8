#!/bin/bash
# The program configured with SCADORIN_NOTIFY off, as where libsystemd is
# missing: a CMake warning, a program that neither links libsystemd nor
# loads it (no dlopen at all: every build loads it only for --notify), and a
# --notify that says in one line that this build has no notifications,
# with status 2, before it reads any file.
set -euo pipefail
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake -S "$source_dir" -B "$scratch/build" -DSCADORIN_NOTIFY=OFF -DSCADORIN_TESTS=OFF \
  >"$scratch/configure.log" 2>&1 || fail "configure: $(cat "$scratch/configure.log")"
grep -q 'built without --notify' "$scratch/configure.log" ||
  fail "no warning: $(cat "$scratch/configure.log")"
cmake --build "$scratch/build" --target scadorin -j2 >"$scratch/build.log" 2>&1 ||
  fail "build: $(cat "$scratch/build.log")"
program="$scratch/build/scadorin"
! readelf -d "$program" | grep -q 'NEEDED.*libsystemd' || fail "links libsystemd"
! readelf --dyn-syms -W "$program" | grep -qw 'dlopen' || fail "loads libraries with dlopen"

mkdir "$scratch/memos"
chmod 000 "$scratch/memos"
status=0
SCADORIN_DIR="$scratch/memos" LC_ALL=C.UTF-8 timeout 20 "$program" --notify \
  </dev/null >"$scratch/out" 2>"$scratch/err" || status=$?
[ "$status" -eq 2 ] || fail "status $status: $(cat "$scratch/err")"
[ ! -s "$scratch/out" ] || fail "standard output: $(cat "$scratch/out")"
[ "$(cat "$scratch/err")" = "Questa versione di scadorin non ha le notifiche !" ] ||
  fail "standard error: $(cat "$scratch/err")"
echo "without libsystemd: warned, no libsystemd linked nor loaded, --notify status 2"
