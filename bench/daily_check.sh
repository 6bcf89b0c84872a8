#!/bin/bash
# Daily check over 1,000,000 memos (46 MB), none due on the fixed date,
# against a crash-safe copy of the same file (dd with fsync) and against
# remind(1) on the same memos. One hyperfine run times the three side by
# side. Every run starts from the pristine memo file, copied in and flushed
# by the same prepare step; all three run under the same fixed-date prefix.
# Each run of the program drops the memo file it replaces, and each run of
# dd truncates the copy the run before it made: both dispose of 46 MB.
source "$(dirname "$0")/common.sh"
ensure_tools
memo_files "${BENCH_MEMOS:-1000000}"

run_dir="$WORK_DIR/daily-check"
mkdir -p "$run_dir"
cp "$REMINDERS" "$run_dir/memos.rem"
check_no_memo_due "$run_dir" "$MEMOS" env LD_PRELOAD="$FAKETIME_LIB" FAKETIME="$FIXED_DATE"

cd "$run_dir"
rounds daily-check -N --warmup 2 --runs "$RUNS" \
  --prepare "sh -c 'cp $MEMOS Memoria.dat && sync'" \
  -n "scadorin -d" "$FIXED $SCADORIN -d" \
  -n "dd conv=fsync" "$FIXED dd if=Memoria.dat of=copy bs=1M conv=fsync status=none" \
  -n "remind" "$FIXED remind -q -h -r memos.rem $REMIND_DATE"

echo
echo "Daily check of $(wc -l <"$MEMOS") memos:"
report daily-check "0:1:<=1.5" "0:2:>=8"
