#!/bin/bash
# Builds Marigold and runs it on the bundled example in example/run/.
set -e
cd "$(dirname "$0")/.."
bash scripts/deps.sh build
cmake -S . -B build -DMARIGOLD_SANITIZE=OFF
cmake --build build -j"$(nproc)" --target marigold
bash example/setup.sh example/run
cd example/run
echo "+ marigold -m collections.cfg incoming"
../../build/marigold -m collections.cfg incoming
echo
echo "+ cat marigold.log   (the log of the sorting run)"
cat marigold.log
echo
echo "+ marigold -ra -ro collections.cfg   (reports of what is now on disk)"
../../build/marigold -ra -ro collections.cfg
echo
echo "+ find . -type f   (the example after both runs)"
find . -type f | sort
echo
echo "+ cat summary.txt"
cat summary.txt
echo
echo "+ cat 'Sunset Beach.txt'"
cat "Sunset Beach.txt"
echo
echo "+ marigold -Cr leftovers.csv incoming   (a CSV of the pictures left unsorted)"
../../build/marigold -Cr leftovers.csv incoming
echo
echo "+ cat leftovers_*.csv"
cat leftovers_*.csv
echo
echo "+ mkdir out; marigold -ta -to -tm -tg -dtout/ collections.cfg partner_report.txt   (trading)"
mkdir -p out
../../build/marigold -ta -to -tm -tg -dtout/ collections.cfg partner_report.txt
echo
echo "+ ls out; cat out/ask.txt out/offer.txt"
ls out
cat out/ask.txt out/offer.txt
