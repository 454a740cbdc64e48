#!/bin/bash
# Benchmark of the link modes: 5,000 pictures (about 1 GB, 100 KB to
# 300 KB) that each belong to three collections A, B and C, sorted from
# incoming/ (without -m: the sources stay) in one run per mode, each on a
# fresh tree, every write flushed (sync) inside the time:
#   ext4 (DIR's file system): copy mode, --link=hard, both with -m, copy
#     mode and --link=hard with the sources on another file system (a
#     tmpfs: the first target is written, the others are links to it),
#     and --relink --link=hard over the collections copy mode wrote (with
#     -w, and with the wastebasket keeping the old files);
#   btrfs (a loop image, when one can be mounted): copy mode (which clones
#     where it can, as it always did), --link=reflink, --link=hard, and
#     --relink --link=reflink -w over collections written as plain copies.
# For each: seconds, du of A B C, the file system's free space before and
# after.  Needs root for the tmpfs and the loop mount (it runs itself in
# a mount namespace of its own, so nothing stays mounted).
#
# usage: scripts/link_bench.sh path/to/marigold [DIR]
set -e
MARIGOLD=$(cd "$(dirname "${1:?usage: $0 path/to/marigold [DIR]}")" && pwd)/$(basename "$1")
DIR=${2:-/tmp/marigold-link-bench}
if [ -z "$LINK_BENCH_INSIDE" ]; then
  [ "$(id -u)" = 0 ] || { echo "needs root (tmpfs and loop mounts)" >&2; exit 1; }
  exec env LINK_BENCH_INSIDE=1 unshare -m --propagation private bash "$0" "$MARIGOLD" "$DIR"
fi
mkdir -p "$DIR"
cd "$DIR"

if [ ! -f corpus.done ]; then
  rm -rf corpus
  mkdir -p corpus/incoming
  perl -MCompress::Zlib -e '
    srand(20270104);
    open(my $random, "<", "/dev/urandom") or die;
    my @csv;
    for my $i (1 .. 5000) {
      my $size = 102400 + int(rand(204800));
      my $b = "";
      read($random, $b, $size) == $size or die;
      my $name = sprintf("pic%04d.jpg", $i);
      open(my $f, ">", "corpus/incoming/IMG_$i.jpg") or die;
      print $f $b;
      close $f;
      push @csv, sprintf("%s,%d,%08X,picture %d\n", $name, $size, crc32($b), $i);
    }
    for my $c ("A", "B", "C") {
      open(my $f, ">", "corpus/${c}_5000.csv") or die;
      print $f @csv;
      close $f;
    }'
  printf -- '-u\nA\nB\nC\n' > corpus/collections.cfg
  touch corpus.done
fi

free_kb() { df -k --output=avail "$1" | tail -n 1 | tr -d ' '; }

# run LABEL PLACE MARIGOLD-ARGS...: one sorting (or relinking) run in
# PLACE/run (the tree is made by the caller), timed with its flush.
run() {
  local label=$1 place=$2
  shift 2
  sync
  echo 3 > /proc/sys/vm/drop_caches 2>/dev/null || true
  local before after start end
  before=$(free_kb "$place")
  start=$(date +%s.%N)
  (cd "$place/run" && "$MARIGOLD" -l "$@" > marigold.out 2>&1)
  sync
  end=$(date +%s.%N)
  after=$(free_kb "$place")
  local du_kb
  du_kb=$(cd "$place/run" && du -sk A B C | awk '{s += $1} END {print s}')
  local seconds
  seconds=$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}')
  printf '%-44s %8.2f s  du A+B+C %8d MB  free %8d -> %8d MB (used %6d MB)\n' "$label" \
    "$seconds" $((du_kb / 1024)) $((before / 1024)) $((after / 1024)) $(((before - after) / 1024))
  tail -n 3 "$place/run/marigold.out" | sed 's/^/      /'
}

# fresh PLACE: PLACE/run with the config, the CSVs and incoming/.
fresh() {
  rm -rf "$1/run"
  mkdir -p "$1/run"
  cp "$DIR"/corpus/*.csv "$DIR/corpus/collections.cfg" "$1/run/"
  cp -r --reflink=never "$DIR/corpus/incoming" "$1/run/"
}

echo "5,000 pictures, $(du -sm corpus/incoming | cut -f1) MB, each in 3 collections"
echo "--- ext4 ($DIR)"
fresh "$DIR"
run "copy mode" "$DIR" collections.cfg incoming
rm -rf "$DIR/run/A" "$DIR/run/B" "$DIR/run/C"
run "--link=hard (sources on this file system)" "$DIR" --link=hard collections.cfg incoming
# Moves: the sources go once their targets are on disk.
for mode in copy hard; do
  rm -rf "$DIR/run/A" "$DIR/run/B" "$DIR/run/C" "$DIR/run/incoming"
  cp -r --reflink=never "$DIR/corpus/incoming" "$DIR/run/"
  run "-m --link=$mode (sources on this file system)" "$DIR" -m --link=$mode collections.cfg \
    incoming
done
cp -r --reflink=never "$DIR/corpus/incoming" "$DIR/run/"
mkdir -p "$DIR/tmpfs"
if mount -t tmpfs -o size=2g tmpfs "$DIR/tmpfs"; then
  rm -rf "$DIR/run/A" "$DIR/run/B" "$DIR/run/C"
  cp -r "$DIR/corpus/incoming" "$DIR/tmpfs/"
  run "copy mode (sources on a tmpfs)" "$DIR" collections.cfg "$DIR/tmpfs/incoming"
  rm -rf "$DIR/run/A" "$DIR/run/B" "$DIR/run/C"
  run "--link=hard (sources on a tmpfs)" "$DIR" --link=hard collections.cfg "$DIR/tmpfs/incoming"
  umount "$DIR/tmpfs"
fi
rm -rf "$DIR/run/A" "$DIR/run/B" "$DIR/run/C"
(cd "$DIR/run" && "$MARIGOLD" -l collections.cfg incoming > /dev/null)
rm -rf "$DIR/run/incoming"
sync
cp -a "$DIR/run" "$DIR/run-copies"
run "--relink --link=hard -w over copy mode's" "$DIR" --relink --link=hard -w collections.cfg
rm -rf "$DIR/run"
mv "$DIR/run-copies" "$DIR/run"
run "--relink --link=hard (the wastebasket keeps the old files)" "$DIR" --relink --link=hard \
  collections.cfg
rm -rf "$DIR/run"

echo "--- btrfs (loop image)"
IMAGE=$DIR/btrfs.img
MOUNT=$DIR/btrfs
rm -f "$IMAGE"
truncate -s 6G "$IMAGE"
mkdir -p "$MOUNT"
if mkfs.btrfs -q "$IMAGE" > /dev/null 2>&1 && mount -o loop "$IMAGE" "$MOUNT"; then
  fresh "$MOUNT"
  run "copy mode (clones where it can)" "$MOUNT" collections.cfg incoming
  rm -rf "$MOUNT/run/A" "$MOUNT/run/B" "$MOUNT/run/C"
  run "--link=reflink" "$MOUNT" --link=reflink collections.cfg incoming
  rm -rf "$MOUNT/run/A" "$MOUNT/run/B" "$MOUNT/run/C"
  run "--link=hard" "$MOUNT" --link=hard collections.cfg incoming
  rm -rf "$MOUNT/run/A" "$MOUNT/run/B" "$MOUNT/run/C" "$MOUNT/run/incoming"
  # Collections as plain copies (another tool, or an older run elsewhere).
  mkdir "$MOUNT/run/A" "$MOUNT/run/B" "$MOUNT/run/C"
  perl -e '
    my ($corpus, $run) = @ARGV;
    open(my $csv, "<", "$corpus/A_5000.csv") or die;
    my $i = 0;
    while (<$csv>) {
      $i++;
      my ($name) = split /,/;
      for my $c ("A", "B", "C") {
        system("cp", "--reflink=never", "$corpus/incoming/IMG_$i.jpg", "$run/$c/$name") == 0 or die;
      }
    }' "$DIR/corpus" "$MOUNT/run"
  sync
  run "--relink --link=reflink -w over plain copies" "$MOUNT" --relink --link=reflink -w collections.cfg
  umount "$MOUNT"
else
  echo "no btrfs image could be mounted here"
fi
rm -f "$IMAGE"
