#!/bin/bash
# Builds Marigold with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every unit and end-to-end test, then gives every fuzz target a short
# run in a clang build (scripts/fuzz.sh).  Exits non-zero when a test fails.
# JOBS sets the number of parallel build, test and fuzz jobs (default: all
# cores).
set -e
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DMARIGOLD_SANITIZE=ON -DMARIGOLD_TESTS=ON
cmake --build build -j"${JOBS:-$(nproc)}"
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build --output-on-failure -j"${JOBS:-$(nproc)}"
bash scripts/fuzz.sh
