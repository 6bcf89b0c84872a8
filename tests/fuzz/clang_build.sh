#!/bin/bash
# Builds the fuzz targets with clang in a build tree of their own and runs
# their short fuzz tests there, for a build whose compiler is not clang.
# Exits 77 (skipped) when this clang has no libFuzzer.
#
#   clang_build.sh SOURCE_DIR BUILD_DIR CLANG_CXX GENERATOR SECONDS
set -euo pipefail

source_dir=$1
build_dir=$2
clang=$3
generator=$4
seconds=$5

mkdir -p "$build_dir"
log="$build_dir/clang_build.log"
if ! cmake -S "$source_dir" -B "$build_dir" -G "$generator" -DCMAKE_CXX_COMPILER="$clang" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSCADORIN_FUZZ=ON \
        -DSCADORIN_FUZZ_SECONDS="$seconds" >"$log" 2>&1; then
    cat "$log"
    exit 1
fi
if ! grep -q '^SCADORIN_HAVE_LIBFUZZER:INTERNAL=1' "$build_dir/CMakeCache.txt"; then
    grep 'Fuzz targets' "$log" || true
    exit 77
fi
if ! cmake --build "$build_dir" --target fuzz_text_lines fuzz_dates fuzz_daily_check \
        >>"$log" 2>&1; then
    tail -n 80 "$log"
    exit 1
fi
ctest --test-dir "$build_dir" -L '^fuzz$' -j 3 --output-on-failure --no-tests=error
