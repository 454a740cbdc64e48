#!/bin/bash
# News benchmark with the real program: 100 CSVs of 10,000 pictures
# (1,000,000 catalogue entries), a havelist naming every picture but every
# tenth (so 100,000 are missing) and a "list.txt" of 200,000 postings, a
# third of them naming a missing picture.  Three report runs that write no
# report file: the database and the havelist alone (-rrr), then with the
# filters (-rN), then with the postings check (-rL); the difference to the
# first is the function's own time.  Wall time and peak memory from
# /usr/bin/time -v.  The key index against the plain loop, in-process, is
# build-bench/news_bench (reports/news_bench.cc).
#
# usage: scripts/news_bench.sh MARIGOLD [WORKDIR]
set -euo pipefail

MARIGOLD=$(realpath "${1:?usage: $0 MARIGOLD [WORKDIR]}")
WORK=${2:-$(mktemp -d)}
mkdir -p "$WORK/csv"
cd "$WORK"
rm -rf csv/*.csv news marigold.log getlist.txt

awk 'BEGIN {
  srand(42);
  for (c = 0; c < 100; c++) {
    file = sprintf("csv/Collection%03d_10000.csv", c);
    for (i = 0; i < 10000; i++) {
      if (c % 3) name = sprintf("Model%03d_Set%02d_%04d.jpg", c, int(i / 1000), i % 1000 * 7 % 10000);
      else name = sprintf("Model %03d Set%02d-%04d.jpg", c, int(i / 1000), i % 1000 * 7 % 10000);
      size = 20000 + int(rand() * 480000);
      crc = int(rand() * 4294967295);
      printf "%s,%d,%08X,Model %d\n", name, size, crc, c > file;
      if (i % 10 != 3) {
        base = name; sub(/\.[^.]*$/, "", base);
        printf "%s, %7d, %08x\n", base, size, crc > "have.txt";
      } else {
        missing[n_missing++] = name;
      }
      all[n_all++] = name;
    }
    close(file);
  }
  for (n = 0; n < 200000; n++) {
    name = n % 3 == 0 ? missing[int(rand() * n_missing)] : all[int(rand() * n_all)];
    kind = int(rand() * 4);
    if (kind == 0) printf "%d,[%d/40] - \"%s\" yEnc (1/1),alt.binaries.pictures,%d\n", n, n % 40 + 1, name, int(rand() * 900000) > "list.txt";
    else if (kind == 1) printf "%d,%s (1/2),alt.binaries.pictures.misc,%d\n", n, name, int(rand() * 900000) > "list.txt";
    else if (kind == 2) printf "%d,Re: %s,alt.binaries.pictures,%d\n", n, name, int(rand() * 900000) > "list.txt";
    else printf "%d,Holiday %d at the lake - part %d,alt.pictures,%d\n", n, int(rand() * 100000), int(rand() * 10), int(rand() * 900000) > "list.txt";
  }
}'
{
  echo "-dccsv"
  for ((c = 0; c < 100; c++)); do printf 'Collection%03d\n' "$c"; done
} > bench.cfg

measure() {  # measure LABEL SWITCHES...
  local label=$1
  shift
  /usr/bin/time -v "$MARIGOLD" "$@" -hhave.txt bench.cfg >/dev/null 2>time.txt || {
    cat time.txt
    exit 1
  }
  local user sys
  user=$(sed -n 's/.*User time (seconds): //p' time.txt)
  sys=$(sed -n 's/.*System time (seconds): //p' time.txt)
  printf '%-24s wall %8s   cpu %6.2f s   peak %7d KB\n' "$label" \
    "$(sed -n 's/.*Elapsed (wall clock) time.*: //p' time.txt)" \
    "$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" \
    "$(sed -n 's/.*Maximum resident set size (kbytes): //p' time.txt)"
}

measure "database only (-rrr)" -rrr
measure "filters (-rN)" -rN -dNnews/
measure "postings check (-rL)" -rL
echo "filter files: $(ls news | wc -l), $(cat news/* | wc -c) bytes;" \
  "getlist.txt: $(wc -l < getlist.txt) lines"
