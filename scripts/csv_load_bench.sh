#!/bin/bash
# Load benchmark: generates CSV files and a config naming them, then
# measures a run that only loads the database (no source paths: the config
# reader, the CSV reader and the index, then "Nothing to do !") against
# `wc -l` over the same files.  Wall time and peak memory from
# /usr/bin/time -v.
#
# usage: scripts/csv_load_bench.sh MARIGOLD [WORKDIR] [CSVS] [LINES] [NAMES]
#   NAMES: "own" (default) gives every collection its own picture names;
#          "shared" gives all collections the same names (pic0001.jpg ...),
#          the worst case for the name table; "utf8" gives a third of the
#          collections accented names, a third the same decomposed (as
#          macOS writes them) and a third CJK names, the slow way of the
#          name folding.
set -euo pipefail

MARIGOLD=$(realpath "${1:?usage: $0 MARIGOLD [WORKDIR] [CSVS] [LINES] [own|shared|utf8]}")
WORK=${2:-$(mktemp -d)}
CSVS=${3:-500}
LINES=${4:-2000}
NAMES=${5:-own}

mkdir -p "$WORK/csv"
cd "$WORK"
rm -f csv/*.csv marigold.log

awk -v csvs="$CSVS" -v lines="$LINES" -v names="$NAMES" 'BEGIN {
  srand(42);
  for (c = 1; c <= csvs; c++) {
    file = sprintf("csv/Collection%04d_%d.csv", c, lines);
    for (i = 1; i <= lines; i++) {
      if (names == "shared") name = sprintf("pic%04d.jpg", i);
      else if (names == "utf8" && c % 3 == 0) name = sprintf("M\303\274ller%04d_Bild%04d.jpg", c, i);
      else if (names == "utf8" && c % 3 == 1) name = sprintf("Mu\314\210ller%04d_Bild%04d.jpg", c, i);
      else if (names == "utf8") name = sprintf("\345\206\231\347\234\237%04d_%04d.jpg", c, i);
      else name = sprintf("coll%04d_pic%04d.jpg", c, i);
      # Runs of equal descriptions, as in real CSVs.
      printf "%s,%d,%08X,Model %d - set %d\n", name, 20000 + int(rand() * 480000), int(rand() * 4294967295), c, int(i / 25) > file;
    }
    close(file);
  }
}'
{
  echo "-dccsv"
  for ((c = 1; c <= CSVS; c++)); do printf 'Collection%04d\n' "$c"; done
} > bench.cfg

BYTES=$(cat csv/*.csv | wc -c)
echo "$CSVS CSV files, $LINES lines each, $BYTES bytes, names: $NAMES"

measure() {  # measure LABEL COMMAND...
  local label=$1
  shift
  # Warm the page cache so both commands read from memory.
  cat csv/*.csv > /dev/null
  /usr/bin/time -v "$@" > /dev/null 2> time.txt || { cat time.txt; exit 1; }
  local wall rss
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' time.txt)
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' time.txt)
  printf '%-10s wall %s  peak RSS %d kB\n' "$label" "$wall" "$rss"
}

measure marigold "$MARIGOLD" bench.cfg
grep -q "Total Pics: $((CSVS * LINES))" marigold.log || { echo "load incomplete"; exit 1; }
measure "wc -l" wc -l csv/*.csv
echo "memory goal: under $((3 * BYTES / 1024 + 65536)) kB (3 x CSV bytes + 64 MB)"
