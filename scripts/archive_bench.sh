#!/bin/bash
# Benchmark of sorting from archives, copy mode, page cache warm:
#   marigold CONFIG zips/      vs  marigold CONFIG unpacked/
# where unpacked/ holds 5,000 pictures (about 1 GB, 20 KB to 400 KB) in 50
# directories and zips/ the same pictures in 50 stored zip files; and the
# pass over a 1 GB zip none of whose members is catalogued (their sizes are
# odd, the catalogue's even), against reading the zip once (cat), both
# with the zip dropped from the page cache first and both warm: once with
# 5,000 members of 20 KB to 400 KB, once with 100 members of 10 MB.
#
# usage: scripts/archive_bench.sh path/to/marigold [DIR] [ROUNDS]
# DIR (default /tmp/marigold-archive-bench) holds the corpus, generated
# there once and reused.
set -e
MARIGOLD=$(cd "$(dirname "${1:?usage: $0 path/to/marigold [DIR] [ROUNDS]}")" && pwd)/$(basename "$1")
DIR=${2:-/tmp/marigold-archive-bench}
ROUNDS=${3:-3}
mkdir -p "$DIR"
cd "$DIR"

if [ ! -f corpus.done ]; then
  rm -rf csv unpacked zips other
  mkdir -p csv unpacked zips other/pics
  # Collections Pack00..Pack49 of 100 pictures each, unpacked/pNN/; the
  # uncatalogued pictures in other/pics/.
  perl -MCompress::Zlib -e '
    srand(20241222);
    open(my $random, "<", "/dev/urandom") or die;
    sub bytes { my $n = shift; my $b = ""; read($random, $b, $n) == $n or die; return $b }
    for my $c (0 .. 49) {
      my $dir = sprintf("unpacked/p%02d", $c);
      mkdir $dir;
      open(my $csv, ">", sprintf("csv/Pack%02d_100.csv", $c)) or die;
      for my $i (0 .. 99) {
        my $size = 2 * int((20480 + rand(389120)) / 2);
        my $data = bytes($size - 2) . "\xFF\xD9";
        open(my $out, ">", sprintf("%s/IMG_%04d.jpg", $dir, $c * 100 + $i)) or die;
        binmode $out; print $out $data; close $out;
        printf $csv "pic%02d_%03d.jpg,%d,%08X,picture\n", $c, $i, $size, crc32($data);
      }
      close $csv;
    }
    for my $i (0 .. 4999) {
      my $size = 2 * int((20480 + rand(389120)) / 2) + 1;
      open(my $out, ">", sprintf("other/pics/o%04d.jpg", $i)) or die;
      binmode $out; print $out bytes($size); close $out;
    }
  '
  for d in unpacked/p*; do (cd "$d" && zip -q -0 -r "$DIR/zips/$(basename "$d").zip" .); done
  (cd other/pics && zip -q -0 -r ../big.zip .)
  rm -rf other/pics
  mkdir other/in
  mv other/big.zip other/in/
  mkdir -p few/pics few/in
  for i in $(seq 0 99); do head -c $((10485760 + 2 * i + 1)) /dev/urandom > few/pics/f$i.jpg; done
  (cd few/pics && zip -q -0 -r ../in/few.zip .)
  rm -rf few/pics
  {
    printf -- '-dc%s/csv/\n' "$DIR"
    for c in $(seq -f '%02g' 0 49); do echo "Pack$c"; done
  } > collections.cfg
  touch corpus.done
fi

echo "corpus: $(find unpacked -type f | wc -l) files, $(($(du -sb unpacked | cut -f1) / 1048576)) MB" \
  "unpacked; $(ls zips | wc -l) zips, $(($(du -sb zips | cut -f1) / 1048576)) MB;" \
  "uncatalogued zip $(($(stat -c %s other/in/big.zip) / 1048576)) MB"

warm() { sync; find "$@" -type f -exec cat {} + > /dev/null; }
# Drops one file from the page cache (nothing else).
cold() { sync; dd if="$1" iflag=nocache count=0 status=none; }
now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc; }
clean_targets() { rm -rf Pack[0-9]* BadPictures MarigoldWaste marigold.log empty; }

loose=() packed=() base=()
declare -A skip_cold skip_warm read_cold read_warm
for round in $(seq "$ROUNDS"); do
  clean_targets
  warm unpacked
  t0=$(now); "$MARIGOLD" collections.cfg unpacked > /dev/null; t1=$(now)
  loose+=("$(elapsed "$t0" "$t1")")
  [ "$round" = 1 ] && grep -E 'Files Copied' marigold.log
  clean_targets
  warm zips
  t0=$(now); "$MARIGOLD" collections.cfg zips > /dev/null; t1=$(now)
  packed+=("$(elapsed "$t0" "$t1")")
  [ "$round" = 1 ] && grep -E 'Files Copied' marigold.log
  clean_targets

  # The pass over an uncatalogued zip, less a run over an empty directory.
  mkdir empty
  t0=$(now); "$MARIGOLD" collections.cfg empty > /dev/null; t1=$(now)
  base+=("$(elapsed "$t0" "$t1")")
  for zip in other/in/big.zip few/in/few.zip; do
    cold $zip
    t0=$(now); "$MARIGOLD" collections.cfg "$(dirname $zip)" > /dev/null; t1=$(now)
    skip_cold[$zip]+=" $(elapsed "$t0" "$t1")"
    t0=$(now); "$MARIGOLD" collections.cfg "$(dirname $zip)" > /dev/null; t1=$(now)
    skip_warm[$zip]+=" $(elapsed "$t0" "$t1")"
    [ "$round" = 1 ] && grep -c 'not in table' marigold.log | sed "s|\$| members of $zip not in table|"
    cold $zip
    t0=$(now); cat $zip > /dev/null; t1=$(now)
    read_cold[$zip]+=" $(elapsed "$t0" "$t1")"
    t0=$(now); cat $zip > /dev/null; t1=$(now)
    read_warm[$zip]+=" $(elapsed "$t0" "$t1")"
  done
done
clean_targets

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
l=$(median "${loose[@]}") p=$(median "${packed[@]}") b=$(median "${base[@]}")
printf 'copy: unpacked %.3f s, zips %.3f s, ratio %.2f   (rounds: %s | %s)\n' \
  "$l" "$p" "$(echo "$p / $l" | bc -l)" "${loose[*]}" "${packed[*]}"
printf 'empty run %.3f s\n' "$b"
for zip in other/in/big.zip few/in/few.zip; do
  for cache in cold warm; do
    if [ $cache = cold ]; then
      s=$(median ${skip_cold[$zip]}) r=$(median ${read_cold[$zip]})
    else
      s=$(median ${skip_warm[$zip]}) r=$(median ${read_warm[$zip]})
    fi
    printf '%s, %s: marigold %.3f s (%.3f s over the empty run), cat %.3f s, %.1f %%\n' \
      "$zip" $cache "$s" "$(echo "$s - $b" | bc -l)" "$r" "$(echo "100 * ($s - $b) / $r" | bc -l)"
  done
done
