#!/bin/bash
# Daily check over 1,000,000 memos (46 MB), in two hyperfine runs.
#
# None due on the fixed date: the check writes nothing, so its floor is
# reading the file, `cat Memoria.dat` (to /dev/null, hyperfine's output);
# remind on the same memos is timed too. The file is never changed, so no
# prepare step is needed.
#
# One due memo in the middle of the file, moved a month by the key "M" on
# standard input: the check replaces the file, so its floor is a minimal C
# crash-safe copy (safe_copy.c: read, write $.$, fsync, rename, fsync the
# directory). Both start from the pristine file, copied in and flushed by the
# same prepare step, and both run under sh -c, so that each gets the same
# shell and redirection; each drops the 46 MB file it replaces.
#
# SCADORIN_BEFORE, when set, is timed beside the program in both runs.
source "$(dirname "$0")/common.sh"
ensure_tools
memo_files "${BENCH_MEMOS:-1000000}"

run_dir="$WORK_DIR/daily-check"
mkdir -p "$run_dir"
cp "$REMINDERS" "$run_dir/memos.rem"
check_no_memo_due "$run_dir" "$MEMOS" env LD_PRELOAD="$FAKETIME_LIB" FAKETIME="$FIXED_DATE"

# The same memos with one due on the fixed date in the middle.
one_due="$WORK_DIR/$(basename "$MEMOS" .dat)-one-due.dat"
if [ ! -s "$one_due" ] || [ "$MEMOS" -nt "$one_due" ]; then
  half=$(( $(wc -l <"$MEMOS") / 2 ))
  { head -n "$half" "$MEMOS"
    printf '150624Pagare la bolletta della luce      5\r\n'
    tail -n +"$((half + 1))" "$MEMOS"; } >"$one_due"
fi
printf 'M' >"$run_dir/keys"
safe_copy="$WORK_DIR/safe_copy"
cc -O2 -o "$safe_copy" "$BENCH_DIR/safe_copy.c"

# The build before a change, when given, runs beside the program.
before_none=() before_moved=()
if [ -n "$SCADORIN_BEFORE" ]; then
  before_none=(-n "scadorin before, none due" "$FIXED $SCADORIN_BEFORE -d")
  before_moved=(-n "scadorin before, one moved" "$FIXED sh -c 'exec $SCADORIN_BEFORE -d <keys'")
fi

cd "$run_dir"
cp "$MEMOS" Memoria.dat
rounds daily-check-none -N --warmup 2 --runs "$RUNS" \
  -n "scadorin -d, none due" "$FIXED $SCADORIN -d" \
  -n "cat" "$FIXED cat Memoria.dat" \
  -n "remind" "$FIXED remind -q -h -r memos.rem $REMIND_DATE" \
  "${before_none[@]}"

# The moved memo must really change the file, or the run times no copy.
cp "$one_due" Memoria.dat
env LD_PRELOAD="$FAKETIME_LIB" FAKETIME="$FIXED_DATE" "$SCADORIN" -d <keys >/dev/null
if cmp -s Memoria.dat "$one_due" || grep -q 150624Pagare Memoria.dat; then
  echo "The due memo was not moved: the benchmark would time no replacement" >&2
  exit 1
fi
rounds daily-check-moved -N --warmup 2 --runs "$RUNS" \
  --prepare "sh -c 'cp $one_due Memoria.dat && sync'" \
  -n "scadorin -d, one moved" "$FIXED sh -c 'exec $SCADORIN -d <keys'" \
  -n "safe_copy" "$FIXED sh -c 'exec $safe_copy <keys'" \
  "${before_moved[@]}"

echo
echo "Daily check of $(wc -l <"$MEMOS") memos, none due:"
status=0
report daily-check-none "0:1:<=4" "0:2:>=8" ${SCADORIN_BEFORE:+"0:3:-"} || status=1
# The aim is 1.2 x safe_copy; 1.5 is the guard that fails the run.
echo "Daily check of the same memos and one more, moved (aim: at most 1.2 x safe_copy):"
report daily-check-moved "0:1:<=1.5" ${SCADORIN_BEFORE:+"0:2:-"} || status=1
exit $status
