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
RUNS="${BENCH_RUNS:-10}"
# Each benchmark is this many hyperfine runs in a row; the verdict takes the
# median of their ratios, so that a burst of load on the shared machine
# during one run does not decide it.
ROUNDS="${BENCH_ROUNDS:-3}"

FAKETIME_LIB=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1
# The fixed date, 15 June 2024, on which no generated memo is due.
FIXED_DATE="@2024-06-15 12:00:00"
REMIND_DATE="15 Jun 2024"

# Installs the Debian packages behind the commands that are missing.
ensure_tools() {
  local missing=()
  command -v hyperfine >/dev/null 2>&1 || missing+=(hyperfine)
  command -v remind >/dev/null 2>&1 || missing+=(remind)
  command -v python3 >/dev/null 2>&1 || missing+=(python3)
  [ -x /usr/bin/time ] || missing+=(time)
  [ -e "$FAKETIME_LIB" ] || missing+=(faketime)
  command -v awk >/dev/null 2>&1 || missing+=(mawk)
  command -v cc >/dev/null 2>&1 || missing+=(gcc libc6-dev)
  command -v strace >/dev/null 2>&1 || missing+=(strace)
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
    echo "  (cmake --preset default && cmake --build build), or set SCADORIN." >&2
    exit 1
  fi
  mkdir -p "$WORK_DIR"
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

# The prefix that runs a command under the fixed date, for hyperfine -N.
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

# rounds NAME HYPERFINE-ARGUMENTS...: ROUNDS hyperfine runs of the same
# commands side by side, exported to NAME-1.json, NAME-2.json, ...
rounds() {
  local name=$1 round
  shift
  for round in $(seq "$ROUNDS"); do
    echo "--- round $round of $ROUNDS"
    hyperfine --export-json "$name-$round.json" "$@"
  done
}

# report NAME PAIR... : for each PAIR "P:R:LIMIT" (indices of the commands
# of the hyperfine runs, from 0), prints the time ratio of command P (the
# program) to command R (the reference), as the ratio of their median times
# in each round and the median of those ratios, and whether that meets
# LIMIT: "<=1.5" (the program takes at most 1.5 x the reference's time),
# ">=8" (the reference takes at least 8 x the program's: the program is 8 x
# faster), or "-" (no target, shown for information). Returns 1 when a
# target is missed.
report() {
  python3 - "$ROUNDS" "$@" <<'PYTHON'
import json, statistics, sys

rounds, name = int(sys.argv[1]), sys.argv[2]
runs = [json.load(open(f"{name}-{r}.json"))["results"] for r in range(1, rounds + 1)]
missed = False
for pair in sys.argv[3:]:
    p, r, limit = pair.split(":", 2)
    p, r = int(p), int(r)
    ratios = [results[p]["median"] / results[r]["median"] for results in runs]
    ratio = statistics.median(ratios)
    program = statistics.median(results[p]["median"] for results in runs)
    reference = statistics.median(results[r]["median"] for results in runs)
    print(f"  {runs[0][p]['command']}  vs  {runs[0][r]['command']}")
    print(f"    median times {program*1000:.2f} ms and {reference*1000:.2f} ms;"
          f" program/reference by round: {', '.join(f'{x:.2f}' for x in ratios)}; median {ratio:.2f}")
    if limit == "-":
        continue
    bound = float(limit[2:])
    if limit.startswith("<="):
        met = ratio <= bound
        target = f"program at most {bound:g} x the reference's time"
    else:
        met = 1 / ratio >= bound
        target = f"program at least {bound:g} x faster (it is {1/ratio:.1f} x faster)"
    print(f"    target, {target}: {'met' if met else 'MISSED'}")
    missed = missed or not met
sys.exit(1 if missed else 0)
PYTHON
}
