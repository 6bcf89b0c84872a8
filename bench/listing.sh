#!/bin/bash
# Memo entry with standard input at its end: the welcome screen and the
# listing of every memo, then the end. Each pair timed in turn by
# bench/alternate_timer:
#  - 1,000,000 memos to /dev/null (the plain writer: no terminal reads it),
#    against awk printing the same five pieces of each record; target 0.3
#    x awk's time;
#  - 100,000 memos on an 80 x 25 pseudo-terminal drained by bench/pty_run,
#    against cat of the memo file on the same kind of terminal; target 1.2
#    x cat's time.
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
echo "(awk is $(readlink -f "$(command -v awk)"))"
timed listing 20 -r "0:1:<=0.3" ${SCADORIN_BEFORE:+-r "2:0:-"} \
  "scadorin (listing), $(wc -l <"$MEMOS") memos" "$SCADORIN" \
  "awk" "awk '$AWK_LISTING' Memoria.dat" \
  ${SCADORIN_BEFORE:+"scadorin before (listing)" "$SCADORIN_BEFORE"} || status=1
# Memo entry at the end of its input appends nothing.
cmp -s Memoria.dat "$MEMOS" || { echo "the listing changed Memoria.dat" >&2; exit 1; }

memo_files "${BENCH_PTY_MEMOS:-100000}"
pty_dir="$WORK_DIR/listing-pty"
mkdir -p "$pty_dir"
cp "$MEMOS" "$pty_dir/Memoria.dat"
cd "$pty_dir"
timed listing-pty 80 -r "0:1:<=1.2" ${SCADORIN_BEFORE:+-r "2:0:-"} \
  "scadorin (listing) on a terminal, $(wc -l <"$MEMOS") memos" "$PTY_RUN $SCADORIN" \
  "cat on a terminal" "$PTY_RUN cat Memoria.dat" \
  ${SCADORIN_BEFORE:+"scadorin before on a terminal" "$PTY_RUN $SCADORIN_BEFORE"} || status=1
cmp -s Memoria.dat "$MEMOS" || { echo "the listing changed Memoria.dat" >&2; exit 1; }
exit $status
