#!/bin/bash
# Builds Marigold with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every unit and end-to-end test (after the check of the include
# directions, scripts/check_layers.sh), the sorting tests once more under
# ThreadSanitizer, then gives every fuzz target a short
# run in a clang build (scripts/fuzz.sh).  Exits non-zero when a test fails.
# JOBS sets the number of parallel build, test and fuzz jobs (default: all
# cores).
set -e
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# The include directions of ARCHITECTURE.md hold.
bash scripts/check_layers.sh
cmake -S . -B build -DMARIGOLD_SANITIZE=ON -DMARIGOLD_TESTS=ON -DMARIGOLD_WERROR=ON
cmake --build build -j"${JOBS:-$(nproc)}"
# The browser test's puppeteer-core, exactly as its lockfile says.
(cd tests/browser && npm ci --no-audit --no-fund --prefer-offline > /dev/null)
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build --output-on-failure -j"${JOBS:-$(nproc)}"
# The sorting and platform tests and the sorting suite once more under
# ThreadSanitizer, with four readers reading ahead.
cmake -S . -B build-tsan -DMARIGOLD_TSAN=ON -DMARIGOLD_TESTS=ON
cmake --build build-tsan -j"${JOBS:-$(nproc)}" --target marigold sorting_test platform_test
export TSAN_OPTIONS=halt_on_error=1
MARIGOLD_READERS=4 build-tsan/sorting_test > build-tsan/sorting_test.log 2>&1 ||
  { cat build-tsan/sorting_test.log; exit 1; }
# The thumbnail tests run libvips, glib and the decoders on libvips's own
# threads; not built with ThreadSanitizer, their locks are beyond it.
MARIGOLD_READERS=4 build-tsan/platform_test --gtest_filter=-ThumbnailTest.* \
  > build-tsan/platform_test.log 2>&1 ||
  { cat build-tsan/platform_test.log; exit 1; }
MARIGOLD_READERS=4 bash tests/e2e/sorting_test.sh build-tsan/marigold
# The unit tests once more as clang builds them, warnings as errors too.
cmake -S . -B build-clang -DCMAKE_CXX_COMPILER=clang++ -DMARIGOLD_TESTS=ON -DMARIGOLD_WERROR=ON
cmake --build build-clang -j"${JOBS:-$(nproc)}"
ctest --test-dir build-clang --output-on-failure -j"${JOBS:-$(nproc)}" -R '^unit_'
# The program cross-compiled for arm64 and its unit tests run there under
# qemu-user (the plain fallbacks of platform/simd.h and the ARMv8 CRC).
bash scripts/arm64_test.sh
bash scripts/fuzz.sh
