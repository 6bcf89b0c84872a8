#!/bin/bash
# Start-up: a daily check of a 10-memo file against cat of the same file,
# both from the same prepare step, timed in turn by bench/alternate_timer.
# The memos lie in 2045-2049, so none is due on today's real date and the
# program runs without libfaketime, as users run it; the same pair under the
# fixed-date prefix is shown as well, for information. Target 1.2 x cat's
# time.
source "$(dirname "$0")/common.sh"
ensure_tools
memo_files 10 2045

run_dir="$WORK_DIR/startup"
mkdir -p "$run_dir"
check_no_memo_due "$run_dir" "$MEMOS"
check_no_memo_due "$run_dir" "$MEMOS" env LD_PRELOAD="$FAKETIME_LIB" FAKETIME="$FIXED_DATE"

cd "$run_dir"
timed startup 300 -p "cp $MEMOS Memoria.dat" -r "0:1:<=1.2" -r "2:3:-" \
  "scadorin -d, 10 memos" "$SCADORIN -d" \
  "cat" "cat Memoria.dat" \
  "scadorin -d, fixed date" "$FIXED $SCADORIN -d" \
  "cat, fixed date" "$FIXED cat Memoria.dat"
