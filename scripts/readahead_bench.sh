#!/bin/bash
# Benchmark of the reading ahead: a build of today (BASE, optional) and the
# new build (NEW) side by side with their yardsticks, rounds interleaved,
# medians printed:
#   copy, 1 GB corpus, warm:   cp -r         | BASE | NEW
#   move, 1 GB corpus, warm:   cat + mv      | BASE -m | NEW -m
#   copy, 50,000 files 1-20 KB, warm: cp -r  | BASE | NEW
#   copy and move, cold (the corpus dropped from the page cache before
#   each run with posix_fadvise DONTNEED): the same yardsticks
#   check on disk with -rc (reads every target), warm: cat of the targets
# The 1 GB corpus is the one of scripts/sorting_bench.sh (made there when
# missing); the small-file corpus is made here once.
#
# usage: scripts/readahead_bench.sh NEW [BASE] [DIR] [ROUNDS]
set -e
here=$(cd "$(dirname "$0")" && pwd)
abs() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
NEW=$(abs "${1:?usage: $0 NEW [BASE] [DIR] [ROUNDS]}")
BASE=${2:+$(abs "$2")}
DIR=${3:-/tmp/marigold-bench}
ROUNDS=${4:-5}
mkdir -p "$DIR"
[ -f "$DIR/corpus.done" ] || bash "$here/sorting_bench.sh" "$NEW" "$DIR" 1 > /dev/null
cd "$DIR"

if [ ! -f small.done ]; then
  rm -rf small && mkdir -p small/csv small/incoming
  # 200 collections of 250 entries; every entry has a file of 1-20 KB in
  # one of 100 directories, under a camera name.
  perl -MCompress::Zlib -e '
    srand(20240602);
    open(my $random, "<", "/dev/urandom") or die;
    my $k = 0;
    for my $c (0 .. 199) {
      open(my $csv, ">", sprintf("small/csv/S%03d_250.csv", $c)) or die;
      for my $i (0 .. 249) {
        my $size = 1024 + int(rand(19456));
        my $data = "";
        read($random, $data, $size - 2) == $size - 2 or die;
        $data .= "\xFF\xD9";
        my $dir = sprintf("small/incoming/d%02d", $k % 100);
        mkdir $dir unless -d $dir;
        open(my $out, ">", sprintf("%s/IMG_%05d.jpg", $dir, $k++)) or die;
        binmode $out; print $out $data; close $out;
        printf $csv "s%03dp%03d.jpg,%d,%08X,small %d\n", $c, $i, $size, crc32($data), $k;
      }
      close $csv;
    }
  '
  { printf -- '-dc%s/small/csv/\n' "$DIR"; for c in $(seq -f '%03g' 0 199); do echo "S$c"; done; } \
    > small/collections.cfg
  touch small.done
fi

warm() { sync; find "$@" -type f -exec cat {} + > /dev/null; }
cold() {
  sync
  find "$@" -type f -print0 | python3 -c '
import os, sys
for path in sys.stdin.buffer.read().split(b"\0"):
    if path:
        fd = os.open(path, os.O_RDONLY)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        os.close(fd)'
}
now() { date +%s.%N; }
clean() { rm -rf Coll[0-9]* S[0-9][0-9][0-9] BadPictures MarigoldWaste marigold.log target-cp target-mv; }
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
declare -A times

# timed KEY COMMAND...: runs COMMAND, appends its wall time to times[KEY].
timed() {
  local key=$1; shift
  local t0 t1
  t0=$(now); "$@" > /dev/null; t1=$(now)
  times[$key]="${times[$key]} $(echo "$t1 - $t0" | bc)"
}
yard_move() { find "$1" -type f -exec cat {} + > /dev/null; mkdir -p target-mv; find "$1" -type f -exec mv -t target-mv {} +; }
yard_cat() { find Coll[0-9]* -type f -exec cat {} + > /dev/null; }

# The programs of a round: the yardstick first, then each build.
builds=(new); [ -n "$BASE" ] && builds=(base new)
bin() { [ "$1" = base ] && echo "$BASE" || echo "$NEW"; }

for round in $(seq "$ROUNDS"); do
  for mode in warm cold; do
    clean; $mode incoming; timed "copy-$mode-cp" cp -r incoming target-cp
    for b in "${builds[@]}"; do clean; $mode incoming; timed "copy-$mode-$b" "$(bin $b)" collections.cfg incoming; done
    for who in yard "${builds[@]}"; do
      clean; rm -rf in-move; cp -r incoming in-move; $mode in-move
      if [ $who = yard ]; then timed "move-$mode-yard" yard_move in-move
      else timed "move-$mode-$who" "$(bin $who)" -m collections.cfg in-move; fi
    done
    rm -rf in-move
  done
  # The check on disk with -rc over the targets of a copy.
  clean; "$NEW" collections.cfg incoming > /dev/null; warm Coll[0-9]*
  timed check-yard yard_cat
  for b in "${builds[@]}"; do timed "check-$b" "$(bin $b)" -rm -rc collections.cfg; done
  clean
  (cd small
   clean; warm incoming; timed small-cp cp -r incoming target-cp
   for b in "${builds[@]}"; do clean; warm incoming; timed "small-$b" "$(bin $b)" collections.cfg incoming; done
   clean
   # The subshell's times go out on a line of their own.
   for k in small-cp small-base small-new; do echo "$k ${times[$k]}"; done > ../small-times)
  while read -r k v; do times[$k]="$v"; done < small-times
  echo "round $round done" >&2
done

row() {  # row TITLE YARD-KEY KEY-PREFIX
  local y b n
  y=$(median ${times[$2]})
  n=$(median ${times[$3-new]})
  if [ -n "$BASE" ]; then
    b=$(median ${times[$3-base]})
    printf '%-28s %7.2f s  today %6.2f s (%4.2f)  new %6.2f s (%4.2f)\n' "$1" "$y" "$b" \
      "$(echo "$b / $y" | bc -l)" "$n" "$(echo "$n / $y" | bc -l)"
  else
    printf '%-28s %7.2f s  new %6.2f s (%4.2f)\n' "$1" "$y" "$n" "$(echo "$n / $y" | bc -l)"
  fi
}
echo "medians of $ROUNDS interleaved rounds; in brackets: times the yardstick"
row "copy 1 GB warm (cp -r)" copy-warm-cp copy-warm
row "move 1 GB warm (cat+mv)" move-warm-yard move-warm
row "copy 50,000 small (cp -r)" small-cp small
row "copy 1 GB cold (cp -r)" copy-cold-cp copy-cold
row "move 1 GB cold (cat+mv)" move-cold-yard move-cold
row "check -rc warm (cat)" check-yard check
