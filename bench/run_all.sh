#!/bin/bash
# Runs every benchmark; exits 1 when any target is missed.
bench="$(dirname "$0")"
status=0
for script in daily_check.sh listing.sh screen_writes.sh memory.sh startup.sh; do
  echo "=== $script"
  bash "$bench/$script" || status=1
  echo
done
exit $status
