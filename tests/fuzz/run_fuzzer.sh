#!/bin/bash
# One bounded run of a fuzz target over a scratch copy of its committed
# corpus, which stays as it is. An input that fails is kept in CRASH_DIR.
#
#   run_fuzzer.sh FUZZER CORPUS_DIR SECONDS CRASH_DIR [libFuzzer options...]
set -euo pipefail

fuzzer=$1
corpus=$2
seconds=$3
crashes=$4
shift 4

# In memory where possible: the daily check syncs every file it writes.
scratch=${TMPDIR:-/tmp}
if [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch=/dev/shm; fi
work=$(mktemp -d "$scratch/scadorin-fuzz-run.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/tmp" "$crashes"
cp -R "$corpus"/. "$work/corpus/"

name=$(basename "$fuzzer")
# The targets make their scratch directories under TMPDIR and change into
# them before they read the corpus: every path here is absolute.
if ! TMPDIR="$work/tmp" "$fuzzer" -max_total_time="$seconds" -runs=5000000 -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$crashes/$name-" \
        "$@" "$work/corpus" >"$work/log" 2>&1; then
    tail -n 60 "$work/log"
    echo "$name failed; the input is kept under $crashes" >&2
    exit 1
fi
grep -E '^(#[0-9]+[[:space:]]+DONE|Done|stat::number_of_executed_units|stat::new_units_added)' "$work/log" || true
echo "$name: $(ls "$work/corpus" | wc -l) inputs in the working corpus, no failure"
