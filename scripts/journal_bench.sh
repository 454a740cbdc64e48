#!/bin/bash
# What the journal and the dry run cost, page cache warm: the same binary
# sorts the same corpus with the journal (a state directory to write to),
# without it (no state directory: HOME empty, XDG_STATE_HOME unset) and as
# a dry run, copying and moving (-m).  Two corpora: the 1 GB one of
# sorting_bench.sh (5,000 files) and 50,000 small files (1 to 4 KB) in 50
# collections.
#
# usage: scripts/journal_bench.sh path/to/marigold [DIR] [ROUNDS]
# DIR (default /tmp/marigold-bench) holds the corpora, made once.
set -e
MARIGOLD=$(cd "$(dirname "${1:?usage: $0 path/to/marigold [DIR] [ROUNDS]}")" && pwd)/$(basename "$1")
DIR=${2:-/tmp/marigold-bench}
ROUNDS=${3:-3}
HERE=$(cd "$(dirname "$0")" && pwd)

# The 1 GB corpus is sorting_bench.sh's (made by it; its own rounds: none).
[ -f "$DIR/corpus.done" ] || bash "$HERE/sorting_bench.sh" "$MARIGOLD" "$DIR" 0 > /dev/null 2>&1 || true
[ -f "$DIR/corpus.done" ] || { echo "no corpus in $DIR" >&2; exit 1; }

SMALL=$DIR/small
if [ ! -f "$SMALL/corpus.done" ]; then
  rm -rf "$SMALL" && mkdir -p "$SMALL/csv" "$SMALL/incoming"
  perl -MCompress::Zlib -e '
    srand(20270104);
    open(my $random, "<", "/dev/urandom") or die;
    my $dir = shift;
    for my $c (0 .. 49) {
      my @lines;
      for my $i (0 .. 999) {
        my $size = 1024 + int(rand(3072));
        my $data = ""; read($random, $data, $size - 2) == $size - 2 or die;
        $data .= "\xFF\xD9";
        my $sub = sprintf("%s/incoming/d%02d", $dir, ($c * 1000 + $i) % 40);
        mkdir $sub unless -d $sub;
        open(my $out, ">", sprintf("%s/IMG_%02d_%03d.jpg", $sub, $c, $i)) or die;
        binmode $out; print $out $data; close $out;
        push @lines, sprintf("s%02dp%03d.jpg,%d,%08X,small %d\n", $c, $i, $size, crc32($data), $i);
      }
      open(my $out, ">", sprintf("%s/csv/Small%02d_1000.csv", $dir, $c)) or die;
      print $out @lines; close $out;
    }
  ' "$SMALL"
  { printf -- '-dc%s/csv/\n' "$SMALL"; for c in $(seq -f '%02g' 0 49); do echo "Small$c"; done; } \
    > "$SMALL/collections.cfg"
  touch "$SMALL/corpus.done"
fi

warm() { sync; find "$@" -type f -exec cat {} + > /dev/null; }
now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc; }
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# run_mode KIND: runs marigold in the corpus directory (cwd) on in-run as
# KIND (plain: no journal, journal, dry); prints the seconds.
run_mode() {
  local kind=$1 t0 t1
  shift
  rm -rf state
  warm in-run
  t0=$(now)
  case $kind in
    plain) env -u XDG_STATE_HOME HOME= "$MARIGOLD" "$@" > /dev/null ;;
    journal) XDG_STATE_HOME=$PWD/state "$MARIGOLD" "$@" > /dev/null ;;
    dry) XDG_STATE_HOME=$PWD/state "$MARIGOLD" --dry-run "$@" > /dev/null ;;
  esac
  t1=$(now)
  elapsed "$t0" "$t1"
}

clean() { rm -rf Coll[0-9]* Small[0-9]* BadPictures MarigoldWaste marigold.log state in-run; }

bench() {  # bench NAME: both modes on the corpus in the current directory
  local name=$1 mode kind
  for mode in copy move; do
    declare -A times=()
    for round in $(seq "$ROUNDS"); do
      for kind in plain journal dry; do
        clean
        cp -r incoming in-run
        local flags=()
        [ $mode = move ] && flags=(-m)
        times[$kind]+="$(run_mode $kind "${flags[@]}" collections.cfg in-run) "
        if [ $kind = journal ] && [ "$round" = 1 ]; then
          echo "  $name $mode: journal $(ls state/marigold/runs/*.jsonl | xargs wc -l | tail -n 1 | awk '{print $1}') lines, $(du -sk state | cut -f1) KB"
        fi
      done
    done
    local p j d
    # shellcheck disable=SC2086
    p=$(median ${times[plain]}) j=$(median ${times[journal]}) d=$(median ${times[dry]})
    printf '%s %s: without journal %.2f s, with journal %.2f s (%+.1f%%), dry run %.2f s   (rounds: %s| %s| %s)\n' \
      "$name" "$mode" "$p" "$j" "$(echo "($j - $p) * 100 / $p" | bc -l)" "$d" \
      "${times[plain]}" "${times[journal]}" "${times[dry]}"
    unset times
  done
  clean
}

cd "$DIR"
echo "corpus 1: $(find incoming -type f | wc -l) files, $(($(du -sb incoming | cut -f1) / 1048576)) MB"
bench "1 GB"
cd "$SMALL"
echo "corpus 2: $(find incoming -type f | wc -l) files, $(($(du -sb incoming | cut -f1) / 1048576)) MB"
bench "50,000 small"
