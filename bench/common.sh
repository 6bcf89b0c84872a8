# Shared by the benchmark scripts: tools, the program, the work directory,
# the fixed date and the ratio report. Sourced, not run.

set -euo pipefail

BENCH_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
REPO_DIR="$(dirname "$BENCH_DIR")"

# The program under test; build/scadorin after the README's build.
SCADORIN="$(realpath "${SCADORIN:-$REPO_DIR/build/scadorin}" 2>/dev/null || true)"
# Another build of the program, the commit before a change, timed beside it
# in the same runs (no target): SCADORIN_BEFORE=/tmp/before/scadorin.
SCADORIN_BEFORE="$(realpath "${SCADORIN_BEFORE:-/nonexistent}" 2>/dev/null || true)"
[ -x "$SCADORIN_BEFORE" ] || SCADORIN_BEFORE=
# Generated files (the large ones are 46 MB and 41 MB) live outside the tree.
WORK_DIR="${SCADORIN_BENCH_DIR:-${TMPDIR:-/tmp}/scadorin-bench}"
# Pairs (rounds of every command in turn) per benchmark, when set: each
# script has its own default, enough that two full runs agree.
PAIRS="${BENCH_PAIRS:-}"
# The core every timed run is pinned to (taskset -c); empty: not pinned.
CPU="${BENCH_CPU-$(( $(nproc) - 1 ))}"

FAKETIME_LIB=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1
# The fixed date, 15 June 2024, on which no generated memo is due.
FIXED_DATE="@2024-06-15 12:00:00"
REMIND_DATE="15 Jun 2024"

# Installs the Debian packages behind the commands that are missing.
ensure_tools() {
  local missing=()
  command -v remind >/dev/null 2>&1 || missing+=(remind)
  command -v python3 >/dev/null 2>&1 || missing+=(python3)
  [ -x /usr/bin/time ] || missing+=(time)
  [ -e "$FAKETIME_LIB" ] || missing+=(faketime)
  command -v awk >/dev/null 2>&1 || missing+=(mawk)
  command -v cc >/dev/null 2>&1 || missing+=(gcc libc6-dev)
  command -v strace >/dev/null 2>&1 || missing+=(strace)
  command -v taskset >/dev/null 2>&1 || missing+=(util-linux)
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
      command -v sudo >/dev/null 2>&1 || { echo "need root to install ${missing[*]}" >&2; exit 1; }
      sudo=(sudo)
    fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -q </dev/null
    "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
  fi
  if [ -z "$SCADORIN" ] || [ ! -x "$SCADORIN" ]; then
    echo "No program at ${SCADORIN:-$REPO_DIR/build/scadorin}: build it first" >&2
    echo "  (cmake -S . -B build && cmake --build build -j), or set SCADORIN." >&2
    exit 1
  fi
  mkdir -p "$WORK_DIR"
  TIMER="$WORK_DIR/alternate_timer"
  if [ ! -x "$TIMER" ] || [ "$BENCH_DIR/alternate_timer.c" -nt "$TIMER" ]; then
    cc -O2 -Wall -o "$TIMER" "$BENCH_DIR/alternate_timer.c" -lm
  fi
  # The program and awk see the same character set on every run.
  export LC_ALL=C.UTF-8
}

# memo_files COUNT [FIRST_YEAR]: makes memos-COUNT[-FIRST_YEAR].dat and
# .rem in the work directory, unless they were made by the same generator.
memo_files() {
  local count=$1 first_year=${2:-}
  local name="memos-$count${first_year:+-$first_year}"
  local dat="$WORK_DIR/$name.dat" rem="$WORK_DIR/$name.rem"
  if [ ! -s "$dat" ] || [ ! -s "$rem" ] || [ "$BENCH_DIR/generate_memos.py" -nt "$dat" ]; then
    echo "Generating $count memos in $dat"
    python3 "$BENCH_DIR/generate_memos.py" ${first_year:+--first-year "$first_year"} "$count" "$dat" "$rem"
  fi
  MEMOS="$dat"
  REMINDERS="$rem"
}

# pty_runner: builds bench/pty_run.c (the 80 x 25 pseudo-terminal that is
# drained as fast as it can) into the work directory; sets PTY_RUN.
pty_runner() {
  PTY_RUN="$WORK_DIR/pty_run"
  if [ ! -x "$PTY_RUN" ] || [ "$BENCH_DIR/pty_run.c" -nt "$PTY_RUN" ]; then
    cc -O2 -Wall -o "$PTY_RUN" "$BENCH_DIR/pty_run.c" -lutil
  fi
}

# The prefix that runs a command under the fixed date, for the timer.
FIXED="env LD_PRELOAD=$FAKETIME_LIB FAKETIME='$FIXED_DATE'"

# check_no_memo_due DIR PRISTINE [PREFIX...]: a daily check (under PREFIX,
# e.g. the fixed date) left Memoria.dat as it was and showed no due memo,
# so the timed runs do the silent copy alone.
check_no_memo_due() {
  local dir=$1 pristine=$2
  shift 2
  (cd "$dir" && cp "$pristine" Memoria.dat && "$@" "$SCADORIN" -d </dev/null >check.out)
  if ! cmp -s "$dir/Memoria.dat" "$pristine" || grep -q -e Mancano -e Trascorso "$dir/check.out"; then
    echo "A memo is due: the benchmark would not time the silent copy alone" >&2
    exit 1
  fi
}

# timed NAME PAIRS TIMER-ARGUMENTS...: the commands timed in turn, run by
# run, by bench/alternate_timer (see its head for the arguments: -p PREPARE,
# -r P:R:TARGET, then NAME COMMAND...), PAIRS rounds (BENCH_PAIRS when set)
# after two not counted, pinned to core CPU; every round's times go to
# NAME.tsv. Returns 1 when a target is missed.
timed() {
  local name=$1 pairs=${PAIRS:-$2} pin=()
  shift 2
  [ -n "$CPU" ] && pin=(taskset -c "$CPU")
  echo "--- $name: $pairs pairs${CPU:+, on core $CPU}"
  "${pin[@]}" "$TIMER" -n "$pairs" -w 2 -x "$name.tsv" "$@"
}
