#!/bin/bash
# Peak memory (maximum resident set size, /usr/bin/time -v) of the daily
# check (fixed date) and of the listing, for 1,000, 1,000,000 and
# 10,000,000 memos: flat (the largest within 1 MB of the smallest), and
# below 4 MB.
source "$(dirname "$0")/common.sh"
ensure_tools
run_dir="$WORK_DIR/memory"
mkdir -p "$run_dir"
cd "$run_dir"

# peak_kb MEMOS COMMAND...: the largest of three runs, in kB.
peak_kb() {
  local memos=$1 largest=0 kb
  shift
  for _ in 1 2 3; do
    cp "$memos" Memoria.dat
    kb=$(/usr/bin/time -v "$@" </dev/null 2>&1 >/dev/null | awk '/Maximum resident set size/ {print $NF}')
    [ "$kb" -gt "$largest" ] && largest=$kb
  done
  echo "$largest"
}

status=0
for mode in daily listing; do
  declare -A peak=()
  for count in 1000 1000000 10000000; do
    memo_files "$count" >/dev/null
    if [ "$mode" = daily ]; then
      peak[$count]=$(peak_kb "$MEMOS" env LD_PRELOAD="$FAKETIME_LIB" FAKETIME="$FIXED_DATE" "$SCADORIN" -d)
    else
      peak[$count]=$(peak_kb "$MEMOS" "$SCADORIN")
    fi
  done
  small=${peak[1000]} large=${peak[1000000]} largest=${peak[10000000]}
  low=$(printf '%s\n' "$small" "$large" "$largest" | sort -n | head -1)
  high=$(printf '%s\n' "$small" "$large" "$largest" | sort -n | tail -1)
  difference=$((high - low))
  verdict=met
  if [ "$difference" -gt 1024 ] || [ "$high" -ge 4096 ]; then
    verdict=MISSED
    status=1
  fi
  echo "Peak memory, $mode: 1,000 memos $small kB, 1,000,000 memos $large kB," \
       "10,000,000 memos $largest kB, spread $difference kB;" \
       "target (within 1024 kB, below 4096 kB): $verdict"
  unset peak
done
exit $status
