#!/bin/bash
# The daily check (under the fixed date), each pair timed in turn by
# bench/alternate_timer:
#
#  - none due, 1,000,000 memos (46 MB) and 10,000,000 (460 MB): the check
#    writes nothing, so its floor is reading the file, `cat Memoria.dat` (to
#    /dev/null). Targets 2.0 and 2.5 x cat's time. remind on the same
#    million memos is timed too, in fewer pairs, for information.
#  - 1% due (every hundredth of the million memos), nothing answered:
#    standard input /dev/null, the report to a file, the file unchanged.
#    Target 3.0 x cat's time.
#  - one due memo in the middle, moved a month by the key "M": the check
#    replaces the file, so its floor is a minimal C crash-safe copy
#    (safe_copy.c: read, write $.$, fsync, rename, fsync the directory).
#    Both start from the pristine file, copied in and flushed by the same
#    prepare step, and both run under sh -c with the same redirection; each
#    drops the 46 MB file it replaces. Target 1.2 x safe_copy's time.
#
# SCADORIN_BEFORE, when set, is timed beside the program, for information.
source "$(dirname "$0")/common.sh"
ensure_tools
status=0
fixed() { env LD_PRELOAD="$FAKETIME_LIB" FAKETIME="$FIXED_DATE" "$@"; }

run_dir="$WORK_DIR/daily-check"
mkdir -p "$run_dir"

# None due: 1,000,000 and 10,000,000 memos.
for count in 1000000 10000000; do
  memo_files "$count"
  [ "$count" = 1000000 ] && cp "$REMINDERS" "$run_dir/memos.rem" && one_million=$MEMOS
  check_no_memo_due "$run_dir" "$MEMOS" env LD_PRELOAD="$FAKETIME_LIB" FAKETIME="$FIXED_DATE"
  before=()
  [ -n "$SCADORIN_BEFORE" ] && before=("scadorin before" "$FIXED $SCADORIN_BEFORE -d")
  target=2.0 pairs=60
  [ "$count" = 10000000 ] && target=2.5 pairs=20
  (cd "$run_dir" && cp "$MEMOS" Memoria.dat &&
    timed "none-due-$count" "$pairs" -r "0:1:<=$target" ${SCADORIN_BEFORE:+-r "2:0:-"} \
      "scadorin -d, $count memos, none due" "$FIXED $SCADORIN -d" \
      "cat" "$FIXED cat Memoria.dat" \
      "${before[@]}") || status=1
done
# remind, for information: it takes seconds where the check takes ms.
(cd "$run_dir" && cp "$one_million" Memoria.dat &&
  timed remind 5 -r "1:0:-" \
    "scadorin -d, none due" "$FIXED $SCADORIN -d" \
    "remind" "$FIXED remind -q -h -r memos.rem $REMIND_DATE")

# 1% due, nothing answered: every hundredth memo due on the fixed date.
some_due="$WORK_DIR/memos-1000000-1pc-due.dat"
if [ ! -s "$some_due" ] || [ "$one_million" -nt "$some_due" ]; then
  awk 'NR % 100 == 50 { printf "150624%-35s  5\r\n", "Scadenza " NR; next } { print }' \
    "$one_million" >"$some_due"
fi
(cd "$run_dir" && cp "$some_due" Memoria.dat && fixed "$SCADORIN" -d </dev/null >report)
due_shown=$(grep -c Mancano "$run_dir/report" || true)
if [ "$due_shown" != 10000 ] || ! cmp -s "$run_dir/Memoria.dat" "$some_due"; then
  echo "The 1% check showed $due_shown due memos or changed the file: it would time something else" >&2
  exit 1
fi
(cd "$run_dir" &&
  timed some-due 60 -r "0:1:<=3.0" ${SCADORIN_BEFORE:+-r "2:0:-"} \
    "scadorin -d, 1% due, nothing answered" "$FIXED $SCADORIN -d </dev/null >report" \
    "cat" "$FIXED cat Memoria.dat" \
    ${SCADORIN_BEFORE:+"scadorin before" "$FIXED $SCADORIN_BEFORE -d </dev/null >report"}) ||
  status=1

# One moved: the same million memos with one more in the middle, due.
one_due="$WORK_DIR/memos-1000000-one-due.dat"
if [ ! -s "$one_due" ] || [ "$one_million" -nt "$one_due" ]; then
  half=500000
  { head -n "$half" "$one_million"
    printf '150624Pagare la bolletta della luce      5\r\n'
    tail -n +"$((half + 1))" "$one_million"; } >"$one_due"
fi
printf 'M' >"$run_dir/keys"
safe_copy="$WORK_DIR/safe_copy"
cc -O2 -o "$safe_copy" "$BENCH_DIR/safe_copy.c"
# The moved memo must really change the file, or the run times no copy.
cd "$run_dir"
cp "$one_due" Memoria.dat
fixed "$SCADORIN" -d <keys >/dev/null
if cmp -s Memoria.dat "$one_due" || grep -q 150624Pagare Memoria.dat; then
  echo "The due memo was not moved: the benchmark would time no replacement" >&2
  exit 1
fi
timed one-moved 40 -p "cp $one_due Memoria.dat && sync" \
  -r "0:1:<=1.2" ${SCADORIN_BEFORE:+-r "2:0:-"} \
  "scadorin -d, one moved" "$FIXED sh -c 'exec $SCADORIN -d <keys'" \
  "safe_copy" "$FIXED sh -c 'exec $safe_copy <keys'" \
  ${SCADORIN_BEFORE:+"scadorin before" "$FIXED sh -c 'exec $SCADORIN_BEFORE -d <keys'"} ||
  status=1
exit $status
