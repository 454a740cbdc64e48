#!/bin/bash
# Benchmark of trading against its yardsticks, page cache warm:
#   giving by copy:  marigold -tw -tg (5,000 pictures, about 1 GB)   vs  cp of the same files
#   giving by zip:   marigold -tw -tgz100000 (zips of about 100 MB)  vs  one zip -j -@ run
#   reading:         a run with a 100,000-line trading file          vs  the same run without it
# Each marigold run includes loading the database and checking the
# collection on disk, as a real trading run does.
#
# usage: scripts/trading_bench.sh path/to/marigold [DIR] [ROUNDS]
# DIR (default /tmp/marigold-trading-bench) gets the corpus once and keeps it.
set -e
MARIGOLD=$(cd "$(dirname "${1:?usage: $0 path/to/marigold [DIR] [ROUNDS]}")" && pwd)/$(basename "$1")
DIR=${2:-/tmp/marigold-trading-bench}
ROUNDS=${3:-3}
mkdir -p "$DIR"
cd "$DIR"

if [ ! -f corpus.done ]; then
  rm -rf Gift Big csv
  mkdir -p Gift csv
  # Gift: 5,000 pictures of 100 to 300 KB, all on disk.  Big: 100,000
  # entries (none on disk) and a trading file naming every one of them.
  perl -MCompress::Zlib -e '
    srand(20261222);
    open(my $random, "<", "/dev/urandom") or die;
    open(my $csv, ">", "csv/Gift_5000.csv") or die;
    for my $i (0 .. 4999) {
      my $size = 102400 + int(rand(204800));
      my $data = "";
      read($random, $data, $size) == $size or die;
      my $name = sprintf("gift%04d.jpg", $i);
      open(my $out, ">", "Gift/" . uc($name)) or die; binmode $out; print $out $data; close $out;
      printf $csv "%s,%d,%08X,picture %d\n", $name, $size, crc32($data), $i;
    }
    close $csv;
    open($csv, ">", "csv/Big_100000.csv") or die;
    open(my $trade, ">", "partner.txt") or die;
    print $trade "Files missing:\n";
    for my $i (0 .. 99999) {
      my $size = 10000 + $i * 7;
      printf $csv "big%06d.jpg,%d,%08X,entry %d\n", $i, $size, int(rand(4294967295)) + 1, $i;
      printf $trade "BIG%06d        %8d      entry %d\n", $i, $size, $i if $i % 2 == 0;
    }
    print $trade "Files in Collection:\n";
    for my $i (0 .. 99999) {
      printf $trade "BIG%06d        %8d      entry %d\n", $i, 10000 + $i * 7, $i if $i % 2 == 1;
    }
  '
  printf -- '-dc%s/csv/\nGift\nBig\n' "$DIR" > collections.cfg
  touch corpus.done
fi
echo "corpus: $(ls Gift | wc -l) pictures to give, $(( $(du -sb Gift | cut -f1) / 1048576 )) MB;" \
  "trading file of $(wc -l < partner.txt) lines"

warm() { sync; find "$@" -type f -exec cat {} + > /dev/null; }
now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc; }
clean() { rm -rf out out-cp one.zip MarigoldWaste marigold.log zip.log need.txt ask.txt; }

copy_cp=() copy_mg=() zip_one=() zip_mg=() read_base=() read_mg=()
for round in $(seq "$ROUNDS"); do
  clean; warm Gift; mkdir out-cp
  t0=$(now); cp -p Gift/* out-cp/; sync; t1=$(now)
  copy_cp+=("$(elapsed "$t0" "$t1")")
  clean; warm Gift
  t0=$(now); "$MARIGOLD" -tw -tg -dtout/ collections.cfg gift > /dev/null; sync; t1=$(now)
  copy_mg+=("$(elapsed "$t0" "$t1")")
  [ "$round" = 1 ] && grep -E 'pics given' marigold.log

  clean; warm Gift
  t0=$(now); ls -d "$PWD"/Gift/* | zip -j -@ -q one.zip; t1=$(now)
  zip_one+=("$(elapsed "$t0" "$t1")")
  clean; warm Gift
  t0=$(now); "$MARIGOLD" -tw -tgz100000 -dtout/ collections.cfg gift > /dev/null; t1=$(now)
  zip_mg+=("$(elapsed "$t0" "$t1")")
  [ "$round" = 1 ] && grep -E 'packed into' marigold.log

  clean
  t0=$(now); "$MARIGOLD" collections.cfg > /dev/null; t1=$(now)
  read_base+=("$(elapsed "$t0" "$t1")")
  cp partner.txt partner-copy.txt
  t0=$(now); "$MARIGOLD" -ta collections.cfg partner-copy.txt > /dev/null; t1=$(now)
  read_mg+=("$(elapsed "$t0" "$t1")")
  [ "$round" = 1 ] && grep -E 'Trader has' marigold.log
  rm -f partner-copy.txt
done
clean

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
a=$(median "${copy_cp[@]}") b=$(median "${copy_mg[@]}")
printf 'give by copy: cp %.2f s, marigold %.2f s, ratio %.2f   (rounds: %s | %s)\n' \
  "$a" "$b" "$(echo "$b / $a" | bc -l)" "${copy_cp[*]}" "${copy_mg[*]}"
a=$(median "${zip_one[@]}") b=$(median "${zip_mg[@]}")
printf 'give by zip: zip -@ %.2f s, marigold %.2f s, ratio %.2f   (rounds: %s | %s)\n' \
  "$a" "$b" "$(echo "$b / $a" | bc -l)" "${zip_one[*]}" "${zip_mg[*]}"
a=$(median "${read_base[@]}") b=$(median "${read_mg[@]}")
printf 'reading the trading file: run without %.2f s, with %.2f s, difference %.2f s   (rounds: %s | %s)\n' \
  "$a" "$b" "$(echo "$b - $a" | bc -l)" "${read_base[*]}" "${read_mg[*]}"
