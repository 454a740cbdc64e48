#!/bin/bash
# Benchmarks of the CSV tools on generated data, each against its yardstick:
#   update  -C update of a directory of FILES unchanged pictures (no
#           picture is read) against `ls -lR` of the directory;
#   ecsv    -CE over BIG files of 1 GB in all against `cat` of them to
#           /dev/null (every file read once);
#   model   -Mc over a database of ENTRIES entries (two scores each)
#           against a run that only loads the same database.
# The page cache is warmed first, so every command reads from memory.
#
# usage: scripts/tools_bench.sh MARIGOLD [WORKDIR] [FILES] [BIG] [ENTRIES]
set -euo pipefail

MARIGOLD=$(realpath "${1:?usage: $0 MARIGOLD [WORKDIR] [FILES] [BIG] [ENTRIES]}")
WORK=${2:-$(mktemp -d)}
FILES=${3:-50000}
BIG=${4:-5000}
ENTRIES=${5:-1000000}
mkdir -p "$WORK"
cd "$WORK"

# seconds COMMAND...: wall time of one run, output discarded.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

# best COMMAND...: the best of three runs.
best() {
  local b="" t
  for _ in 1 2 3; do
    t=$(seconds "$@")
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
  done
  echo "$b"
}

report() {  # report LABEL TOOL YARDSTICK GOAL
  printf '%-8s %8.3f s  yardstick %8.3f s  ratio %5.2f  (goal %s)\n' \
    "$1" "$2" "$3" "$(echo "$2 / $3" | bc -l)" "$4"
}

# --- update: FILES small pictures in 50 directories -----------------------
if [ ! -d small ]; then
  mkdir small
  for ((d = 0; d < 50; d++)); do
    mkdir "small/d$d"
    for ((i = 0; i < FILES / 50; i++)); do
      printf 'picture %d %d' "$d" "$i" > "small/d$d/p${d}_$i.jpg"
    done
  done
fi
rm -f small_*.csv small_*.bak
"$MARIGOLD" -Cr small.csv small > /dev/null
csv=$(ls small_*.csv)
ls -lR small > /dev/null
update=$(best "$MARIGOLD" -Cr "$csv" small)
ls_time=$(best ls -lR small)
report update "$update" "$ls_time" "3 x ls -lR"

# --- ecsv: BIG files of 1 GB in all, in 10 directories ---------------------
size=$((1024 * 1024 * 1024 / BIG))
if [ ! -d big ]; then
  mkdir big
  for ((d = 0; d < 10; d++)); do
    mkdir "big/d$d"
    head -c "$size" /dev/urandom > "big/d$d/seed.jpg"
    for ((i = 1; i < BIG / 10; i++)); do cp "big/d$d/seed.jpg" "big/d$d/p$i.jpg"; done
  done
fi
cat big/*/* > /dev/null
ecsv=$(best "$MARIGOLD" -CE big.csv big)
cat_time=$(best sh -c 'cat big/*/* > /dev/null')
report ecsv "$ecsv" "$cat_time" "1.3 x cat"

# --- model: ENTRIES entries in 100 collections -----------------------------
if [ ! -f model.cfg ]; then
  mkdir -p csv
  awk -v entries="$ENTRIES" 'BEGIN {
    srand(7);
    split("Anna Bell,Cara Dune,Nora Whitcomb,Vera Castellano,Eve Stone,Mia Lund", models, ",");
    per = int(entries / 100);
    for (c = 1; c <= 100; c++) {
      file = sprintf("csv/Set%03d_%d.csv", c, per);
      for (i = 1; i <= per; i++) {
        m = models[1 + int(rand() * 6)];
        printf "set%03d_%s_%05d.jpg,%d,%08X,%s on the beach - take %d\n", c, substr(m, 1, 4), i, 20000 + int(rand() * 480000), int(rand() * 4294967295), m, i % 50 > file;
      }
      close(file);
    }
  }'
  { echo "-dccsv"; for ((c = 1; c <= 100; c++)); do printf 'Set%03d\n' "$c"; done; } > model.cfg
fi
load=$(best "$MARIGOLD" model.cfg)
model=$(best "$MARIGOLD" -Mc model.cfg)
report model "$model" "$load" "3 x the load alone"
printf 'search alone (model - load): %.3f s\n' "$(echo "$model - $load" | bc -l)"
