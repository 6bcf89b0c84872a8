#!/bin/bash
# write(2) calls to the terminal per due memo: a daily check of 10,000 due
# memos on an 80 x 25 pseudo-terminal (bench/pty_run), each answered by one
# key ("x", leave it as it is) from a file, counted by strace. Target: one
# write per screen, that is one before each key waited for and one at the
# end: at most count + 1.
source "$(dirname "$0")/common.sh"
ensure_tools
pty_runner
count="${BENCH_DUE_MEMOS:-10000}"

run_dir="$WORK_DIR/screen-writes"
mkdir -p "$run_dir"
cd "$run_dir"
# Every memo falls on the fixed date with 5 days' notice: all are due.
python3 - "$count" <<'PYTHON'
import sys
count = int(sys.argv[1])
with open("pristine.dat", "wb") as out:
    for i in range(count):
        out.write(b"150624" + f"Memo {i}".ljust(35).encode() + b"  5\r\n")
with open("keys", "wb") as out:
    out.write(b"x" * count)
PYTHON
cp pristine.dat Memoria.dat
"$PTY_RUN" strace -f -qq -e trace=write -o trace.txt \
  env LD_PRELOAD="$FAKETIME_LIB" FAKETIME="$FIXED_DATE" "$SCADORIN" -d <keys
cmp -s Memoria.dat pristine.dat || { echo "a memo was changed: not every key was read" >&2; exit 1; }
writes=$(grep -c 'write(1,' trace.txt)
echo
echo "Daily check of $count due memos on a pseudo-terminal, one key each:"
python3 - "$writes" "$count" <<'PYTHON'
import sys
writes, memos = int(sys.argv[1]), int(sys.argv[2])
per_memo = writes / memos
met = writes <= memos + 1
print(f"  {writes} writes to the terminal, {per_memo:.4f} per due memo;"
      f" target at most {memos + 1} (one per screen): {'met' if met else 'MISSED'}")
sys.exit(0 if met else 1)
PYTHON
