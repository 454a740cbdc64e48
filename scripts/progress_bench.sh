#!/bin/bash
# Cost of the progress line: the same runs with standard error on a
# terminal (the line shown) and not (no line), both under script(1), so
# that each has a pseudo-terminal; processor time, median of ROUNDS.  Uses the corpus of sorting_bench.sh
# (5,000 files, about 1 GB, 200 collections), page cache warm:
#   sort:     marigold CONFIG incoming, output to /dev/null
#   console:  the same with the output on the terminal too
#   check:    marigold -ra CONFIG over the filled collections
#
# usage: scripts/progress_bench.sh path/to/marigold [DIR] [ROUNDS]
set -e
MARIGOLD=$(cd "$(dirname "${1:?usage: $0 path/to/marigold [DIR] [ROUNDS]}")" && pwd)/$(basename "$1")
DIR=${2:-/tmp/marigold-bench}
ROUNDS=${3:-11}
[ -f "$DIR/corpus.done" ] || bash "$(dirname "$0")/sorting_bench.sh" "$MARIGOLD" "$DIR" 1
cd "$DIR"

clean_targets() { rm -rf Coll[0-9]* BadPictures MarigoldWaste marigold.log; }
warm() { sync; find "$@" -type f -exec cat {} + > /dev/null; }
# timed COMMAND: the processor seconds (user + system) marigold takes
# inside a pseudo-terminal; on a busy machine they vary far less than the
# time on the clock.  COMMAND writes its standard error to fd 3.
timed() {
  script -qec "bash -c 'exec 3>&2 2>$DIR/time.txt; TIMEFORMAT=\"%U %S\"; time ($1)'" \
    /dev/null > /dev/null
  awk '{ print $1 + $2 }' "$DIR/time.txt"
}

declare -A times
for round in $(seq "$ROUNDS"); do
  for variant in shown hidden; do
    redirect="2>&3"
    [ $variant = hidden ] && redirect="2>/dev/null"
    clean_targets
    warm incoming
    times[sort_$variant]+=" $(timed "$MARIGOLD collections.cfg incoming >/dev/null $redirect")"
    times[check_$variant]+=" $(timed "$MARIGOLD -ra collections.cfg >/dev/null $redirect")"
    clean_targets
    warm incoming
    times[console_$variant]+=" $(timed "$MARIGOLD collections.cfg incoming $redirect")"
  done
done
clean_targets

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
for run in sort console check; do
  # shellcheck disable=SC2086
  shown=$(median ${times[${run}_shown]})
  # shellcheck disable=SC2086
  hidden=$(median ${times[${run}_hidden]})
  printf '%-8s line shown %.3f s, no line %.3f s, cost %+.1f%%   (rounds: %s |%s)\n' "$run:" \
    "$shown" "$hidden" "$(echo "($shown / $hidden - 1) * 100" | bc -l)" \
    "${times[${run}_shown]}" "${times[${run}_hidden]}"
done
