#!/bin/bash
# Builds Marigold and runs it on the bundled example in example/run/.
set -e
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DMARIGOLD_SANITIZE=OFF
cmake --build build -j"$(nproc)" --target marigold
bash example/setup.sh example/run
cd example/run
echo "+ marigold -m collections.cfg incoming"
../../build/marigold -m collections.cfg incoming
echo
echo "+ cat marigold.log"
cat marigold.log
