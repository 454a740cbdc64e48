#!/bin/bash
# Benchmark of sorting against its yardsticks, page cache warm:
#   copy mode:  marigold CONFIG incoming      vs  cp -r incoming
#   move mode:  marigold -m CONFIG incoming   vs  cat every file + mv them
# on a generated corpus: 200 collections with 50,000 entries in all and an
# incoming directory of 5,000 files (about 1 GB, 20 KB to 400 KB), most of
# them identified, some unknown, some damaged (zeroed ending, junk behind).
#
# usage: scripts/sorting_bench.sh path/to/marigold [DIR] [ROUNDS]
# DIR (default /tmp/marigold-bench) must be on one file system; the corpus
# is generated there once and reused.
set -e
MARIGOLD=$(cd "$(dirname "${1:?usage: $0 path/to/marigold [DIR] [ROUNDS]}")" && pwd)/$(basename "$1")
DIR=${2:-/tmp/marigold-bench}
ROUNDS=${3:-3}
mkdir -p "$DIR"
cd "$DIR"

if [ ! -f corpus.done ]; then
  rm -rf csv incoming
  mkdir -p csv incoming
  # Collections Coll000..Coll199, 250 entries each; 100 pictures are also
  # listed by the next collection.  The incoming files: 4,500 pictures
  # of entries under camera names, 250 unknown files, 125 pictures with a
  # zeroed ending and 125 with 100 bytes of junk behind, under their names.
  perl -MCompress::Zlib -MList::Util=shuffle -e '
    srand(20240601);
    open(my $random, "<", "/dev/urandom") or die;
    sub bytes { my $n = shift; my $b = ""; read($random, $b, $n) == $n or die; return $b }
    my (@entries, @lines);
    for my $c (0 .. 199) {
      for my $i (0 .. 249) {
        my $size = 20480 + int(rand(389120));
        push @entries, { c => $c, name => sprintf("c%03dp%03d.jpg", $c, $i), size => $size };
      }
    }
    # Files are made for the first 4,750 entries of a shuffled order.
    my @order = shuffle(0 .. $#entries);
    for my $k (0 .. $#order) { $entries[$order[$k]]{file} = $k if $k < 4750 }
    my $n = 0;
    for my $e (@entries) {
      if (defined $e->{file}) {
        my $data = bytes($e->{size} - 2) . "\xFF\xD9";
        $e->{crc} = crc32($data);
        my $k = $e->{file};
        my $path;
        if ($k < 4500) {
          $path = sprintf("incoming/%s/IMG_%05d.jpg", ("cam1", "cam2", "old/disk")[$k % 3], $k);
        } elsif ($k < 4625) {
          substr($data, -2) = "\0\0";
          $path = "incoming/damaged/$e->{name}";
        } else {
          $data .= bytes(100);
          $path = "incoming/damaged/junk/$e->{name}";
        }
        (my $dir = $path) =~ s{/[^/]*$}{};
        system("mkdir", "-p", $dir) unless -d $dir;
        open(my $out, ">", $path) or die; binmode $out; print $out $data; close $out;
      } else {
        $e->{crc} = int(rand(4294967295)) + 1;
      }
      push @{ $lines[$e->{c}] }, sprintf("%s,%d,%08X,picture %d\n", $e->{name}, $e->{size}, $e->{crc}, $n++);
    }
    # 100 of the pictures also stand in the next collection.
    for my $k (0 .. 99) {
      my $e = $entries[$order[$k * 4]];
      push @{ $lines[($e->{c} + 1) % 200] },
        sprintf("%s,%d,%08X,shared\n", $e->{name}, $e->{size}, $e->{crc});
    }
    for my $c (0 .. 199) {
      my $count = scalar @{ $lines[$c] };
      open(my $out, ">", sprintf("csv/Coll%03d_%d.csv", $c, $count)) or die;
      print $out @{ $lines[$c] };
      close $out;
    }
    system("mkdir", "-p", "incoming/unknown");
    for my $k (0 .. 249) {
      open(my $out, ">", sprintf("incoming/unknown/other%03d.jpg", $k)) or die;
      binmode $out; print $out bytes(20480 + int(rand(389120))); close $out;
    }
  '
  {
    printf -- '-dc%s/csv/\n' "$DIR"
    for c in $(seq -f '%03g' 0 199); do echo "Coll$c"; done
  } > collections.cfg
  touch corpus.done
fi

FILES=$(find incoming -type f | wc -l)
BYTES=$(du -sb incoming | cut -f1)
echo "corpus: $FILES files, $((BYTES / 1048576)) MB, $(cat csv/*.csv | wc -l) CSV lines in $(ls csv | wc -l) CSVs"

# Page cache warm, and no writeback of an earlier step running meanwhile.
warm() { sync; find "$@" -type f -exec cat {} + > /dev/null; }
now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc; }
clean_targets() { rm -rf Coll[0-9]* BadPictures MarigoldWaste marigold.log target-cp target-mv; }

copy_cp=() copy_mg=() move_yard=() move_mg=()
for round in $(seq "$ROUNDS"); do
  clean_targets
  warm incoming
  t0=$(now); cp -r incoming target-cp; t1=$(now)
  copy_cp+=("$(elapsed "$t0" "$t1")")
  clean_targets
  warm incoming
  t0=$(now); "$MARIGOLD" collections.cfg incoming > /dev/null; t1=$(now)
  copy_mg+=("$(elapsed "$t0" "$t1")")
  [ "$round" = 1 ] && grep -E 'Files Copied|Completed' marigold.log | head -3

  # Move: two copies of incoming, so each mover starts from the same state.
  clean_targets
  rm -rf in-yard in-mg
  cp -r incoming in-yard
  cp -r incoming in-mg
  warm in-yard
  mkdir target-mv
  t0=$(now)
  find in-yard -type f -exec cat {} + > /dev/null
  find in-yard -type f -exec mv -t target-mv {} +
  t1=$(now)
  move_yard+=("$(elapsed "$t0" "$t1")")
  warm in-mg
  t0=$(now); "$MARIGOLD" -m collections.cfg in-mg > /dev/null; t1=$(now)
  move_mg+=("$(elapsed "$t0" "$t1")")
  [ "$round" = 1 ] && grep -E 'Files (Moved|deleted)' marigold.log && \
    echo "left in the source: $(find in-mg -type f | wc -l) files"
  rm -rf in-yard in-mg
done
clean_targets

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
c_cp=$(median "${copy_cp[@]}") c_mg=$(median "${copy_mg[@]}")
m_y=$(median "${move_yard[@]}") m_mg=$(median "${move_mg[@]}")
printf 'copy: cp -r %.2f s, marigold %.2f s, ratio %.2f   (rounds: %s | %s)\n' \
  "$c_cp" "$c_mg" "$(echo "$c_mg / $c_cp" | bc -l)" "${copy_cp[*]}" "${copy_mg[*]}"
printf 'move: cat + mv %.2f s, marigold -m %.2f s, ratio %.2f   (rounds: %s | %s)\n' \
  "$m_y" "$m_mg" "$(echo "$m_mg / $m_y" | bc -l)" "${move_yard[*]}" "${move_mg[*]}"
