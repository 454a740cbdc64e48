#!/bin/bash
# Cost of the progress line, as the share of a run's processor time spent
# in the progress code (the line, its count of the files, its writes to
# the terminal, kernel time included), sampled with perf(1) at 20 kHz
# while standard error is a pseudo-terminal (script(1)).  On a busy
# machine this share is steadier than the difference of two timings.
# Then the same runs timed, ROUNDS times each and alternating, with
# standard error on the pseudo-terminal and with it on /dev/null (no
# progress line); the medians of processor time (user + system) and of
# wall time are compared.
# Uses the corpus of sorting_bench.sh (5,000 files, about 1 GB, 200
# collections), page cache warm:
#   sort:     marigold CONFIG incoming, output to /dev/null
#   console:  the same with the output on the terminal too
#   check:    marigold -ra CONFIG over the filled collections
#
# usage: scripts/progress_bench.sh path/to/marigold [DIR] [ROUNDS]
# The program needs its symbols and frame pointers, e.g. built with
#   cmake -S . -B build-prof -DCMAKE_CXX_FLAGS=-fno-omit-frame-pointer
set -e
MARIGOLD=$(cd "$(dirname "${1:?usage: $0 path/to/marigold [DIR]}")" && pwd)/$(basename "$1")
DIR=${2:-/tmp/marigold-bench}
ROUNDS=${3:-5}
[ -f "$DIR/corpus.done" ] || bash "$(dirname "$0")/sorting_bench.sh" "$MARIGOLD" "$DIR" 1
cd "$DIR"

clean_targets() { rm -rf Coll[0-9]* BadPictures MarigoldWaste marigold.log; }
warm() { sync; find "$@" -type f -exec cat {} + > /dev/null; }
# share NAME COMMAND: records COMMAND in a pseudo-terminal and prints the
# percentage of its samples inside each progress function (with callees).
share() {
  script -qec "perf record -q -F 20000 -g -o $DIR/perf.data $2" /dev/null > /dev/null
  perf report -i "$DIR/perf.data" --children --stdio --sort sym -g none 2>/dev/null |
    awk -v name="$1" '
      / \[\.\] (StepProgress|CountProgressFiles|ClearProgressFor|StartProgress|StopProgress)$/ {
        sub("%", "", $1); total += $1; parts = parts " " $NF "=" $1 "%"
      }
      END { printf "%-8s progress code %.2f%% of the run  (%s )\n", name ":", total, parts }'
  rm -f "$DIR/perf.data"
}

clean_targets
warm incoming
share sort "$MARIGOLD collections.cfg incoming >/dev/null"
share check "$MARIGOLD -ra collections.cfg >/dev/null"
clean_targets
warm incoming
share console "$MARIGOLD collections.cfg incoming"
clean_targets

# timed OUT COMMAND: runs COMMAND in a pseudo-terminal, appending
# "cpu wall" seconds to OUT.
timed() {
  script -qec "/usr/bin/time -f '%U %S %e' -o $DIR/time.txt $2" /dev/null > /dev/null
  awk '{ printf "%.3f %.3f\n", $1 + $2, $3 }' "$DIR/time.txt" >> "$1"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
compare() {
  local cpu_t cpu_n wall_t wall_n
  cpu_t=$(cut -d' ' -f1 "$DIR/$1.tty" | median) cpu_n=$(cut -d' ' -f1 "$DIR/$1.none" | median)
  wall_t=$(cut -d' ' -f2 "$DIR/$1.tty" | median) wall_n=$(cut -d' ' -f2 "$DIR/$1.none" | median)
  awk -v n="$1" -v ct="$cpu_t" -v cn="$cpu_n" -v wt="$wall_t" -v wn="$wall_n" 'BEGIN {
    printf "%-8s cpu %.3f s tty / %.3f s not (%+.2f%%)   wall %.3f s / %.3f s (%+.2f%%)\n",
      n ":", ct, cn, (ct - cn) * 100 / cn, wt, wn, (wt - wn) * 100 / wn }'
}
rm -f "$DIR"/*.tty "$DIR"/*.none
for round in $(seq "$ROUNDS"); do
  for mode in tty none; do
    if [ $mode = tty ]; then redirect=">/dev/null"; else redirect=">/dev/null 2>/dev/null"; fi
    clean_targets
    warm incoming
    timed "$DIR/sort.$mode" "$MARIGOLD collections.cfg incoming $redirect"
    # The sort's copies are written back first: the check syncs its
    # reports and would wait for them.
    sync
    timed "$DIR/check.$mode" "$MARIGOLD -ra collections.cfg $redirect"
  done
done
clean_targets
compare sort
compare check
rm -f "$DIR"/*.tty "$DIR"/*.none "$DIR/time.txt"
