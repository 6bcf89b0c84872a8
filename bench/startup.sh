#!/bin/bash
# Start-up: a daily check of a 10-memo file against cat of the same file,
# both from the same prepare step. The memos lie in 2045-2049, so none is
# due on today's real date and the program runs without libfaketime, as
# users run it; the same pair under the fixed-date prefix is shown as well.
source "$(dirname "$0")/common.sh"
ensure_tools
memo_files 10 2045

run_dir="$WORK_DIR/startup"
mkdir -p "$run_dir"
check_no_memo_due "$run_dir" "$MEMOS"
check_no_memo_due "$run_dir" "$MEMOS" env LD_PRELOAD="$FAKETIME_LIB" FAKETIME="$FIXED_DATE"

cd "$run_dir"
rounds startup -N --warmup 20 --runs "${BENCH_STARTUP_RUNS:-300}" \
  --prepare "cp $MEMOS Memoria.dat" \
  -n "scadorin -d" "$SCADORIN -d" \
  -n "cat" "cat Memoria.dat" \
  -n "scadorin -d, fixed date" "$FIXED $SCADORIN -d" \
  -n "cat, fixed date" "$FIXED cat Memoria.dat"

echo
echo "Start-up, daily check of 10 memos:"
report startup "0:1:<=1.2" "2:3:-"
