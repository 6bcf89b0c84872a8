#!/bin/bash
# Memo entry over 1,000,000 memos with standard input at its end: the
# welcome screen and the listing of every memo, then the end. Against awk
# printing the same five pieces of each record. Both write to /dev/null.
source "$(dirname "$0")/common.sh"
ensure_tools
memo_files "${BENCH_MEMOS:-1000000}"

run_dir="$WORK_DIR/listing"
mkdir -p "$run_dir"
cp "$MEMOS" "$run_dir/Memoria.dat"
cd "$run_dir"
AWK_LISTING='{print " Il " substr($0,1,2) "/" substr($0,3,2) "/" substr($0,5,2) "\t" substr($0,7,35) "\t\t (-" substr($0,42,3) " giorni) "}'

rounds listing -N --warmup 1 --runs "$RUNS" \
  -n "scadorin (listing)" "$SCADORIN" \
  -n "awk" "awk '$AWK_LISTING' Memoria.dat"

# Memo entry at the end of its input appends nothing.
cmp -s Memoria.dat "$MEMOS" || { echo "the listing changed Memoria.dat" >&2; exit 1; }
echo
echo "Listing of $(wc -l <"$MEMOS") memos ($(readlink -f "$(command -v awk)")):"
report listing "0:1:<=1"
