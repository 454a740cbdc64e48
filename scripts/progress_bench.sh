#!/bin/bash
# Cost of the progress line, as the share of a run's processor time spent
# in the progress code (the line, its count of the files, its writes to
# the terminal, kernel time included), sampled with perf(1) at 20 kHz
# while standard error is a pseudo-terminal (script(1)).  On a busy
# machine this share is steadier than the difference of two timings.
# Uses the corpus of sorting_bench.sh (5,000 files, about 1 GB, 200
# collections), page cache warm:
#   sort:     marigold CONFIG incoming, output to /dev/null
#   console:  the same with the output on the terminal too
#   check:    marigold -ra CONFIG over the filled collections
#
# usage: scripts/progress_bench.sh path/to/marigold [DIR]
# The program needs its symbols and frame pointers, e.g. built with
#   cmake -S . -B build-prof -DCMAKE_CXX_FLAGS=-fno-omit-frame-pointer
set -e
MARIGOLD=$(cd "$(dirname "${1:?usage: $0 path/to/marigold [DIR]}")" && pwd)/$(basename "$1")
DIR=${2:-/tmp/marigold-bench}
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
