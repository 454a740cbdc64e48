#!/bin/bash
# Cross-compiles Marigold and its unit tests for arm64 in build-arm64/
# (Debian's g++-aarch64-linux-gnu, libarchive-dev:arm64) and runs every
# unit-test binary under qemu-user (qemu-user-static).  The end-to-end
# suites stay with the native build: they run the program from bash, and
# starting an arm64 binary from bash needs binfmt_misc, which a container
# often cannot have.  Exits non-zero when a build step or a test fails.
# JOBS sets the number of parallel build jobs.
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
  -DMARIGOLD_TESTS=ON -DMARIGOLD_WERROR=ON
cmake --build build-arm64 -j"${JOBS:-$(nproc)}"
# These run in the native builds only.  Four tests start a real zip (an
# x86-64 program) and read back what it made or said; from an emulated
# process qemu-user 7.2 starts it with exit code 127 instead.  The
# thumbnail tests need libvips, which the program opens at run time, and
# Debian cannot install the arm64 libvips beside the host's.
export GTEST_FILTER='-ZipTest.RealZipPacksPlainAndRelativeNames:ZipTest.FailuresAreReportedAndTheRunGoesOn:ZipTest.RunZipPassesArgumentsUntouchedAndGivesTheStatus:HtmlTest.ZipThatFailsOrIsNotThereLeavesNoArchive:ThumbnailTest.*'
ctest --test-dir build-arm64 --output-on-failure -j"${JOBS:-$(nproc)}" -R '^unit_'
