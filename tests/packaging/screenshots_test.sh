#!/bin/bash
# The committed screenshots are the ones the program draws now.
set -euo pipefail
source_dir=$1
screenshot=$2
binary=$3
. "$(dirname "$0")/common.sh"

"$screenshot" "$binary" "$scratch" || fail "the screenshot program failed"
for image in memo-entry.svg daily-check.svg; do
  cmp -s "$scratch/$image" "$source_dir/docs/$image" ||
    fail "docs/$image is out of date: run scripts/screenshots"$'\n'"$(diff "$source_dir/docs/$image" "$scratch/$image" | cut -c1-160 | head -8)"
done
echo "screenshots: docs/ matches the program"
