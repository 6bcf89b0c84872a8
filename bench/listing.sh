#!/bin/bash
# Memo entry with standard input at its end: the welcome screen and the
# listing of every memo, then the end.
#  - 1,000,000 memos to /dev/null (the plain writer: no terminal reads it),
#    against awk printing the same five pieces of each record;
#  - 100,000 memos on an 80 x 25 pseudo-terminal drained by bench/pty_run,
#    against cat of the memo file on the same kind of terminal.
source "$(dirname "$0")/common.sh"
ensure_tools
pty_runner
AWK_LISTING='{print " Il " substr($0,1,2) "/" substr($0,3,2) "/" substr($0,5,2) "\t" substr($0,7,35) "\t\t (-" substr($0,42,3) " giorni) "}'
status=0

memo_files "${BENCH_MEMOS:-1000000}"
run_dir="$WORK_DIR/listing"
mkdir -p "$run_dir"
cp "$MEMOS" "$run_dir/Memoria.dat"
cd "$run_dir"
before=()
[ -n "$SCADORIN_BEFORE" ] && before=(-n "scadorin before (listing)" "$SCADORIN_BEFORE")
rounds listing -N --warmup 1 --runs "$RUNS" \
  -n "scadorin (listing)" "$SCADORIN" \
  -n "awk" "awk '$AWK_LISTING' Memoria.dat" \
  "${before[@]}"
# Memo entry at the end of its input appends nothing.
cmp -s Memoria.dat "$MEMOS" || { echo "the listing changed Memoria.dat" >&2; exit 1; }
echo
echo "Listing of $(wc -l <"$MEMOS") memos to /dev/null ($(readlink -f "$(command -v awk)")):"
report listing "0:1:<=0.4" ${SCADORIN_BEFORE:+"0:2:-"} || status=1

memo_files "${BENCH_PTY_MEMOS:-100000}"
pty_dir="$WORK_DIR/listing-pty"
mkdir -p "$pty_dir"
cp "$MEMOS" "$pty_dir/Memoria.dat"
cd "$pty_dir"
rounds listing-pty -N --warmup 1 --runs "$RUNS" \
  -n "scadorin (listing) on a terminal" "$PTY_RUN $SCADORIN" \
  -n "cat on a terminal" "$PTY_RUN cat Memoria.dat"
cmp -s Memoria.dat "$MEMOS" || { echo "the listing changed Memoria.dat" >&2; exit 1; }
echo
echo "Listing of $(wc -l <"$MEMOS") memos on an 80 x 25 pseudo-terminal:"
report listing-pty "0:1:<=1.5" || status=1
exit $status
