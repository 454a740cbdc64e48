#!/bin/bash
# Sorting end to end: copying and moving identified pictures into their
# collections, repairs, bad pictures, the check on disk, and what a move
# keeps when writing fails.
source "$(dirname "$0")/lib.sh"

test_copy_then_move() {
  write_sunset_and_lakes
  mkdir -p in/deep/er
  cp pics/p1 in/a.jpg
  touch -d @1600000000 in/a.jpg
  cp pics/p2 in/deep/er/b.JPG
  cp pics/p3 in/c.jpg
  make_pic in/unknown.jpg 3333
  mg collections.cfg in
  expect_rc 0
  cmp -s Sunset/sun1.jpg pics/p1 || fail "sun1.jpg differs"
  cmp -s Sunset/sun2.jpg pics/p2 || fail "sun2.jpg differs"
  cmp -s Lakes/lake1.jpg pics/p3 || fail "lake1.jpg differs"
  expect_eq "$(ls -A in | tr '\n' ' ')" "a.jpg c.jpg deep unknown.jpg "
  expect_line "$OUT" "Searching for Pictures in $PWD/in"
  expect_line "$OUT" "Copied a.jpg to $PWD/Sunset/sun1.jpg"
  expect_line "$OUT" "   3 Files Copied"
  expect_line "$OUT" "Completed Sunset with 2 pics ! :-)"
  expect_line "$OUT" "Completed Lakes with 1 pics ! :-)"
  expect_not_contains "$OUT" "Files deleted"
  expect_contains "$(cat marigold.log)" "      Checking File $PWD/in/unknown.jpg  3333  not in table"
  # The copy keeps the source's time.
  expect_eq "$(stat -c %Y Sunset/sun1.jpg)" "$(stat -c %Y in/a.jpg)" "time of the copy"

  rm -rf Sunset Lakes
  mg -m collections.cfg in
  expect_rc 0
  expect_eq "$(find in -type f | tr '\n' ' ')" "in/unknown.jpg "
  cmp -s Sunset/sun2.jpg pics/p2 || fail "moved sun2.jpg differs"
  expect_line "$OUT" "Moved b.JPG to $PWD/Sunset/sun2.jpg"
  expect_line "$OUT" "   3 Files Moved"
  expect_line "$OUT" "   0 Files deleted"
  expect_no_file MarigoldWaste
}

test_one_picture_in_two_collections() {
  make_pic pics/p 6000
  csv_line a.jpg pics/p > A_1.csv
  csv_line b.jpg pics/p > B_1.csv
  printf -- '-u\nA\nB\n' > collections.cfg
  mkdir in && cp pics/p in/x.jpg
  mg -m collections.cfg in
  expect_rc 0
  cmp -s A/a.jpg pics/p || fail "A/a.jpg differs"
  cmp -s B/b.jpg pics/p || fail "B/b.jpg differs"
  expect_no_file in/x.jpg
  expect_line "$OUT" "   2 Files Moved"
  expect_line "$OUT" "   0 Files deleted"
  expect_eq "$(ls -A A B | tr '\n' ' ')" "A: a.jpg  B: b.jpg " "no temporaries"
}

# A source that is a hard link to a picture in place in A is that very
# file: A keeps it, B gets a copy, and the source stays where it is.
test_a_hard_link_to_a_target_in_place_stays() {
  make_pic pics/p 6000
  csv_line a.jpg pics/p > A_1.csv
  csv_line b.jpg pics/p > B_1.csv
  printf -- '-u\nA\nB\n' > collections.cfg
  mkdir A in && cp pics/p A/a.jpg && ln A/a.jpg in/x.jpg
  local inode
  inode=$(stat -c %i A/a.jpg)
  mg -m collections.cfg in
  expect_rc 0
  expect_eq "$(stat -c %i A/a.jpg)" "$inode" "inode of A/a.jpg"
  expect_eq "$(stat -c %i in/x.jpg 2>&1)" "$inode" "inode of the source"
  expect_same B/b.jpg pics/p
  [ "$(stat -c %i B/b.jpg)" != "$inode" ] || fail "B/b.jpg is the source itself"
  expect_line "$OUT" "Copied x.jpg to $PWD/B/b.jpg"
  expect_line "$OUT" "   0 Files deleted"
  expect_no_file MarigoldWaste
}

test_duplicates_under_move() {
  write_sunset_and_lakes
  mkdir -p Sunset in
  cp pics/p1 Sunset/sun1.jpg
  cp pics/p1 in/dup.jpg
  cp pics/p1 in/dup2.jpg
  mg -m collections.cfg in
  expect_rc 0
  expect_line "$OUT" "Deleting $PWD/in/dup.jpg"
  expect_line "$OUT" "   0 Files Moved"
  expect_line "$OUT" "   2 Files deleted"
  expect_eq "$(ls in | wc -l)" "0"
  cmp -s MarigoldWaste/dup2.jpg pics/p1 || fail "no wastebasket copy of dup2.jpg"
  # Without -m a duplicate is left alone.
  cp pics/p1 in/dup.jpg
  mg collections.cfg in
  expect_file in/dup.jpg
  expect_line "$OUT" "   0 Files Copied"
}

test_pictures_in_place_are_not_read() {
  write_sunset_and_lakes
  mkdir -p Sunset in
  cp pics/p1 Sunset/sun1.jpg
  cp pics/p1 in/a.jpg
  chmod 000 in/a.jpg
  # Root without its override powers cannot read the file: a read would show.
  OUT=$(setpriv --inh-caps=-dac_override,-dac_read_search --bounding-set=-dac_override,-dac_read_search \
        "$MARIGOLD" collections.cfg in 2>&1)
  expect_contains "$(cat marigold.log)" "Checking File $PWD/in/a.jpg  3000    All pics of this size exist, skip it."
  expect_not_contains "$OUT" "Can't open"
  # A file it has to read but cannot is skipped with its message.
  rm Sunset/sun1.jpg
  OUT=$(setpriv --inh-caps=-dac_override,-dac_read_search --bounding-set=-dac_override,-dac_read_search \
        "$MARIGOLD" collections.cfg in 2>&1)
  expect_contains "$OUT" "Can't open file '$PWD/in/a.jpg' for reading."
  expect_line "$OUT" "   0 Files Copied"
  chmod 644 in/a.jpg
}

test_wrong_size_target_is_replaced() {
  write_sunset_and_lakes
  mkdir -p Sunset in
  printf 'old' > Sunset/sun1.jpg
  cp pics/p1 in/a.jpg
  mg collections.cfg in
  expect_rc 0
  cmp -s Sunset/sun1.jpg pics/p1 || fail "sun1.jpg not replaced"
  expect_file_eq MarigoldWaste/sun1.jpg "old"
  # With -w nothing goes to the wastebasket.
  rm -rf MarigoldWaste
  printf 'older' > Sunset/sun1.jpg
  mg -w collections.cfg in
  cmp -s Sunset/sun1.jpg pics/p1 || fail "sun1.jpg not replaced with -w"
  expect_no_file MarigoldWaste
}

test_ecsv_sub_directories() {
  make_pic pics/p1 3000
  make_pic pics/p2 4000
  { csv_line e1.jpg pics/p1 '\1999\June\'; csv_line e2.jpg pics/p2 '\'; } > Trip_2.csv
  printf -- '-u\nTrip\n' > collections.cfg
  mkdir in && cp pics/p1 in/x.jpg && cp pics/p2 in/y.jpg
  mg -m collections.cfg in
  expect_rc 0
  expect_eq "$(cd Trip && find . -type f | sort | tr '\n' ' ')" "./1999/June/e1.jpg ./e2.jpg "
  # In the wrong sub-directory it is an extra file; -m puts it right.
  mkdir -p Trip/2000 && mv Trip/1999/June/e1.jpg Trip/2000/e1.jpg
  mg -rm collections.cfg
  expect_contains "$(cat marigold.log)" "Checking File $PWD/Trip/2000/e1.jpg    3000  EXTRA FILE"
  mg -m -rm collections.cfg
  expect_eq "$(cd Trip && find . -type f -name '*.jpg' | sort | tr '\n' ' ')" "./1999/June/e1.jpg ./e2.jpg "
}

test_repairs() {
  write_sunset_and_lakes
  mkdir in
  # The last two bytes zeroed.
  cp pics/p1 in/zeroed.jpg
  printf '\000\000' | dd of=in/zeroed.jpg bs=1 seek=2998 conv=notrunc status=none
  # 100 bytes of junk behind the picture, under its CSV name.
  { cat pics/p2; head -c 100 /dev/urandom; } > in/sun2.jpg
  cp in/zeroed.jpg zeroed.orig
  mg collections.cfg in
  expect_rc 0
  cmp -s Sunset/sun1.jpg pics/p1 || fail "zeroed ending not repaired"
  cmp -s in/zeroed.jpg zeroed.orig || fail "the source was changed"
  cmp -s Sunset/sun2.jpg pics/p2 || fail "junk not cut off"
  expect_line "$OUT" "Repaired file with 100 extra bytes appended"
  expect_contains "$(cat marigold.log)" "repaired corrupt file ending - trying again"
  # Any -e, even one naming jpg, turns the marker repairs off.
  rm -rf Sunset
  mg -ejpg collections.cfg in
  expect_no_file Sunset/sun1.jpg
  expect_file Sunset/sun2.jpg
  # Under -m both sources go.
  rm -rf Sunset
  mg -m collections.cfg in
  expect_eq "$(ls in | wc -l)" "0"
  cmp -s Sunset/sun1.jpg pics/p1 || fail "zeroed ending not repaired when moving"
  cmp -s Sunset/sun2.jpg pics/p2 || fail "junk not cut off when moving"
}

test_bad_file_outcomes() {
  write_sunset_and_lakes
  # switches | copy in BadPictures (1/0) | source kept (1/0) | size of the bad file
  local cases=(
    "|1|1|1000"
    "-m|1|0|1000"
    "-b|0|0|1000"
    "-b30|1|1|1000"
    "-b30 -m|1|0|1000"
    "-b40|0|1|1000"
    "-b40 -m|0|0|1000"
    "-B|0|1|1000"
    "-B -m|0|1|1000"
  )
  local c switches copied kept size
  for c in "${cases[@]}"; do
    IFS='|' read -r switches copied kept size <<<"$c"
    rm -rf in BadPictures MarigoldWaste
    make_pic in/sun1.jpg "$size"
    cp in/sun1.jpg bad.orig
    # shellcheck disable=SC2086
    mg $switches collections.cfg in
    expect_rc 0
    if [ "$copied" = 1 ]; then
      cmp -s BadPictures/sun1.jpg bad.orig || fail "[$switches] no copy in BadPictures"
    else
      expect_no_file BadPictures
    fi
    if [ "$kept" = 1 ]; then
      expect_file in/sun1.jpg
    else
      expect_no_file in/sun1.jpg
      cmp -s MarigoldWaste/sun1.jpg bad.orig || fail "[$switches] no wastebasket copy"
    fi
  done
  # Two bad files of one name get unique names.
  rm -rf in BadPictures
  make_pic in/sun1.jpg 100
  make_pic in/sub/sun1.jpg 200
  mg collections.cfg in
  expect_eq "$(ls BadPictures | tr '\n' ' ')" "sun1.jpg sun1_1.jpg "
  expect_line "$OUT" "Copied bad file $PWD/in/sun1.jpg"
}

test_havelist_only_marks() {
  write_sunset_and_lakes
  mkdir in && cp pics/p1 in/a.jpg
  make_pic in/sun2.jpg 10
  mg -H collections.cfg in
  expect_rc 0
  expect_no_file Sunset
  expect_no_file BadPictures
  expect_file in/a.jpg
  expect_file in/sun2.jpg
  expect_contains "$(cat have.txt)" "sun1"
}

test_all_files_switch() {
  write_sunset_and_lakes
  mkdir in
  cp pics/p1 in/a.dat
  cp pics/p2 in/descript.ion
  mg collections.cfg in
  expect_line "$OUT" "   0 Files Copied"
  mg -a collections.cfg in
  expect_line "$OUT" "   1 Files Copied"
  expect_file Sunset/sun1.jpg
  expect_no_file Sunset/sun2.jpg
}

test_source_paths_that_cannot_be_read() {
  write_sunset_and_lakes
  mkdir in empty && cp pics/p1 in/a.jpg
  mg collections.cfg missing empty in
  expect_rc 0
  expect_line "$OUT" "no files found in \"$PWD/missing\": No such file or directory"
  expect_line "$OUT" "no files found in \"$PWD/empty\": neither the directory nor its sub-directories hold a file"
  expect_line "$OUT" "   1 Files Copied"
}

test_overlap_with_a_target_under_move() {
  write_sunset_and_lakes
  mkdir -p Sunset/new
  cp pics/p1 Sunset/new/a.jpg
  cp pics/p1 Sunset/sun1.jpg
  mkdir in && cp pics/p2 in/b.jpg
  mg -m collections.cfg Sunset/new in
  expect_rc 0
  expect_contains "$OUT" "Source path $PWD/Sunset/new overlaps with target path
  for collection Sunset - ignored"
  expect_file Sunset/new/a.jpg
  expect_line "$OUT" "   1 Files Moved"
  # Without -m every path is scanned.
  mg collections.cfg .
  expect_not_contains "$OUT" "overlaps"
}

test_check_on_disk() {
  make_pic pics/p1 3000
  make_pic pics/p2 4000
  make_pic pics/p3 5000
  make_pic pics/p4 6000
  { csv_line Sun1.jpg pics/p1; csv_line sun2.jpg pics/p2; csv_line sun3.jpg pics/p3;
    csv_line sun4.jpg pics/p4; } > Sunset_4.csv
  csv_line lake1.jpg pics/p1 > Lakes_1.csv
  printf -- '-u\nSunset\nLakes\n' > collections.cfg
  mkdir Sunset
  cp pics/p1 Sunset/SUN1.JPG         # another letter case
  head -c 100 pics/p2 > Sunset/sun2.jpg  # wrong size
  make_pic Sunset/sun3.jpg 5000      # right size, other content
  make_pic Sunset/extra.jpg 700      # belongs to nothing
  cp pics/p4 Sunset/stray.jpg        # sun4 under a wrong name
  mg -rm collections.cfg
  expect_rc 0
  expect_line "$OUT" "Checking for pics on HD..."
  local log; log=$(cat marigold.log)
  expect_contains "$log" "Rename $PWD/Sunset/SUN1.JPG to Sun1.jpg"
  expect_file Sunset/Sun1.jpg
  expect_contains "$log" "Checking File $PWD/Sunset/sun2.jpg     100  WRONG SIZE"
  expect_contains "$log" "Checking File $PWD/Sunset/extra.jpg     700  EXTRA FILE"
  expect_not_contains "$OUT" "WRONG CRC"
  mg -rm -rc collections.cfg
  expect_line "$OUT" "WRONG CRC for Sunset sun3.jpg"
  expect_line "$OUT" "CRC-checking Sunset ..."
  # Extra files are only listed without -m, even with -E, and one line
  # says so (on the console and in the log).
  mg -rm -E collections.cfg
  expect_file Sunset/extra.jpg
  expect_file Sunset/stray.jpg
  expect_eq "$(grep -c 'none is removed' <<<"$OUT"):$(grep -c 'none is removed' marigold.log)" "1:1" "lines saying so"
  expect_line "$OUT" "-E without -m: extra files are listed, none is removed"
  # -rR lists them only, even with -m and -E.
  mg -rm -rR -m -E collections.cfg
  expect_file Sunset/extra.jpg
  expect_file Sunset/stray.jpg
  expect_line "$OUT" "-E with -rR: extra files are listed, none is removed"
  # -m sorts them; -E removes what is left, keeping a wastebasket copy.
  mg -rm -m -E collections.cfg
  expect_not_contains "$OUT" "none is removed"
  cmp -s Sunset/sun4.jpg pics/p4 || fail "stray.jpg not sorted to sun4.jpg"
  expect_no_file Sunset/stray.jpg
  expect_no_file Sunset/extra.jpg
  expect_file MarigoldWaste/extra.jpg
  expect_contains "$(cat marigold.log)" "Deleted extra file $PWD/Sunset/extra.jpg"
}

test_shared_target_directory() {
  make_pic pics/p1 3000
  make_pic pics/p2 4000
  csv_line a.jpg pics/p1 > A_1.csv
  csv_line b.jpg pics/p2 > B_1.csv
  printf -- '-u\nA -pShared\nB -pShared\n' > collections.cfg
  mkdir Shared && cp pics/p1 Shared/a.jpg && cp pics/p2 Shared/b.jpg
  mg -rm -m -E collections.cfg
  expect_rc 0
  expect_file Shared/a.jpg
  expect_file Shared/b.jpg
  expect_not_contains "$(cat marigold.log)" "EXTRA FILE"
}

# A tiny file system for one collection: the first picture fits, the next
# three do not, and the third failure ends the run.
test_three_failed_writes_end_the_run() {
  if ! unshare -m true 2>/dev/null; then echo "skipped: needs unshare -m" >&2; return; fi
  make_pic pics/p0 40000
  : > Sunset_4.csv
  local i
  for i in 0 1 2 3; do
    make_pic "pics/p$i" 40000
    csv_line "sun$i.jpg" "pics/p$i" >> Sunset_4.csv
    mkdir -p in && cp "pics/p$i" "in/f$i.jpg"
  done
  printf -- '-u\nSunset\n' > collections.cfg
  mkdir Sunset
  OUT=$(unshare -m sh -c 'mount -t tmpfs -o size=64k tmpfs Sunset && "$0" -m collections.cfg in; rc=$?; ls -A Sunset > listing; exit $rc' "$MARIGOLD" 2>&1)
  RC=$?
  expect_rc 1
  expect_eq "$(tail -n 1 <<<"$OUT")" "ERROR: Too many errors writing files - aborting"
  expect_eq "$(tail -n 1 marigold.log)" "ERROR: Too many errors writing files - aborting"
  expect_eq "$(tr '\n' ' ' < listing)" "sun0.jpg " "the small file system"
  # The moved picture's source is gone once its target was on disk; the
  # others are kept.
  expect_eq "$(ls in | tr '\n' ' ')" "f1.jpg f2.jpg f3.jpg "
}

# A move killed while it writes (here by the file-size limit's signal)
# leaves no partial picture under a collection's name and keeps the source.
test_move_killed_while_writing() {
  make_pic pics/p 30000
  csv_line a.jpg pics/p > A_1.csv
  csv_line b.jpg pics/p > B_1.csv
  printf -- '-u\nA\nB\n' > collections.cfg
  mkdir in && cp pics/p in/x.jpg
  local rc
  rc=$( (bash -c 'ulimit -f 16; exec "$0" -m -l collections.cfg in' "$MARIGOLD" >/dev/null 2>&1; echo $?) 2>/dev/null)
  [ $rc -gt 128 ] || fail "marigold was not killed (exit code $rc)"
  cmp -s in/x.jpg pics/p || fail "the source was lost"
  expect_eq "$(find A B -name '*.jpg' 2>/dev/null | tr '\n' ' ')" "" "pictures under real names"
}

# A move with readers reading ahead, killed mid-run (the file-size limit's
# signal at the copy of f15b.jpg), loses nothing: each picture is whole in
# its source or in its targets, and what stands under a collection's name
# is whole.
test_move_with_readers_killed_mid_run() {
  local i name
  : > A_1.csv; : > B_1.csv
  for i in $(seq -w 1 30); do
    make_pic "pics/f$i" $((3000 + 10#$i * 101))
    csv_line "a$i.jpg" "pics/f$i" >> A_1.csv
    [ $((10#$i % 3)) = 0 ] && csv_line "b$i.jpg" "pics/f$i" >> B_1.csv
    mkdir -p in && cp "pics/f$i" "in/f$i.jpg"
  done
  make_pic pics/f15b 40000
  csv_line a15b.jpg pics/f15b >> A_1.csv
  csv_line b15b.jpg pics/f15b >> B_1.csv
  cp pics/f15b in/f15b.jpg
  printf -- '-u\nA\nB\n' > collections.cfg
  local rc
  rc=$( (MARIGOLD_READERS=4 bash -c 'ulimit -f 16; exec "$0" -m -l collections.cfg in' \
           "$MARIGOLD" >/dev/null 2>&1; echo $?) 2>/dev/null)
  [ $rc -gt 128 ] || fail "marigold was not killed (exit code $rc)"
  for name in $(ls pics); do
    cmp -s "in/$name.jpg" "pics/$name" || cmp -s "A/a${name#f}.jpg" "pics/$name" ||
      fail "$name was lost"
  done
  for name in A/* B/*; do
    [ -e "$name" ] || continue
    i=$(basename "$name" .jpg)
    cmp -s "$name" "pics/f${i#?}" || fail "$name is not whole"
  done
  cmp -s in/f15b.jpg pics/f15b || fail "the source being copied was lost"
  cmp -s in/f30.jpg pics/f30 || fail "a source read ahead was touched"
}

# start_move_and_wait: starts "marigold -D -m collections.cfg in" in the
# background (with SIGINT as the shell's own commands have it: an
# asynchronous command of a script starts with it ignored) and returns once
# the sorting has begun; -D writes the log at once, so its line shows it.
start_move_and_wait() {
  env --default-signal=INT "$MARIGOLD" -D -m collections.cfg in >/dev/null 2>&1 &
  local waited=0
  while ! grep -qs '^Searching for Pictures' marigold.log && [ $waited -lt 5000 ]; do
    sleep 0.002
    waited=$((waited + 1))
  done
}

# A move interrupted by SIGINT or SIGTERM at random moments loses nothing:
# a source is gone only when every picture made of it is whole under its
# name, the log's last line says the run was interrupted, the exit is by
# the signal, and the next run finishes the work.
test_move_interrupted_at_random_moments_loses_nothing() {
  local i name round rc sig left interrupted=0
  : > A_150.csv; : > B_50.csv
  for i in $(seq -w 1 150); do
    make_pic "pics/f$i" $((60000 + 10#$i * 397))
    csv_line "a$i.jpg" "pics/f$i" >> A_150.csv
    [ $((10#$i % 3)) = 0 ] && csv_line "b$i.jpg" "pics/f$i" >> B_50.csv
  done
  printf -- '-u\nA\nB\n' > collections.cfg
  for round in 1 2 3 4 5 6 7 8; do
    rm -rf A B in marigold.log && mkdir in
    for i in $(seq -w 1 150); do cp "pics/f$i" "in/f$i.jpg"; done
    sig=INT
    [ $((round % 2)) = 0 ] && sig=TERM
    start_move_and_wait
    # A moment in the first 20 ms of the sorting, which takes longer.
    sleep "$(printf '0.%03d' $((RANDOM % 20)))"
    kill -s "$sig" $! 2>/dev/null
    wait $!
    rc=$?
    if [ $rc != 0 ]; then
      [ $rc = $((128 + $(kill -l "$sig"))) ] || fail "exit code $rc after SIG$sig"
      expect_eq "$(tail -n 1 marigold.log)" "Run interrupted by SIG$sig" "last line of the log"
      left=$(ls in | wc -l)
      [ $left -gt 0 ] && [ $left -lt 150 ] && interrupted=$((interrupted + 1))
    fi
    for i in $(seq -w 1 150); do
      [ -e "in/f$i.jpg" ] && { cmp -s "in/f$i.jpg" "pics/f$i" || fail "source f$i changed"; continue; }
      cmp -s "A/a$i.jpg" "pics/f$i" || fail "f$i lost (round $round)"
      [ $((10#$i % 3)) = 0 ] && { cmp -s "B/b$i.jpg" "pics/f$i" || fail "f$i lost for B (round $round)"; }
    done
    for name in A/*.jpg B/*.jpg; do
      [ -e "$name" ] || continue
      i=$(basename "$name" .jpg)
      cmp -s "$name" "pics/f${i#?}" || fail "$name is not whole"
    done
    mg -m collections.cfg in
    expect_rc 0
    expect_eq "$(ls in)" "" "sources left by the next run"
    expect_eq "$(ls A | wc -l) $(ls B | wc -l)" "150 50" "pictures after the next run"
  done
  [ $interrupted -gt 0 ] || fail "no run was interrupted mid-way"
}

# A move from a collection's own directory, reached by another spelling
# than the picture root: the picture root a link, the source a link, a bind
# mount, an E-CSV sub-directory that is a link.  Each is an overlap: the
# source is not scanned, A keeps its picture.
test_overlap_through_links_under_move() {
  make_pic pics0/p 3000
  make_pic pics0/q 4000
  csv_line x.jpg pics0/p > A_1.csv
  csv_line x.jpg pics0/p > B_1.csv
  csv_line e.jpg pics0/q '\1999\' > E_1.csv
  printf 'A\nB\n' > collections.cfg
  mkdir -p real/A && cp pics0/p real/A/X.JPG
  ln -s real pics
  mg -m -dp"$PWD/pics/" collections.cfg "$PWD/real/A"
  expect_rc 0
  expect_contains "$OUT" "Source path $PWD/real/A overlaps with target path
  for collection A - ignored"
  cmp -s real/A/X.JPG pics0/p || fail "A lost its picture"
  expect_no_file real/B
  ln -s real/A src
  mg -m -dp"$PWD/real/" collections.cfg src
  expect_contains "$OUT" "Source path $PWD/src overlaps with target path"
  cmp -s real/A/X.JPG pics0/p || fail "A lost its picture (linked source)"
  if unshare -m true 2>/dev/null; then
    mkdir bound
    OUT=$(unshare -m sh -c 'mount --bind real/A bound && exec "$0" -m -dp"$1/real/" collections.cfg bound' \
          "$MARIGOLD" "$PWD" 2>&1)
    expect_contains "$OUT" "Source path $PWD/bound overlaps with target path"
    cmp -s real/A/X.JPG pics0/p || fail "A lost its picture (bind mount)"
  fi
  printf 'E\nB\n' > collections.cfg
  mkdir -p E incoming && ln -s "$PWD/incoming" E/1999 && cp pics0/q incoming/E.JPG
  mg -m collections.cfg incoming
  expect_contains "$OUT" "Source path $PWD/incoming overlaps with target path
  for collection E - ignored"
  expect_file incoming/E.JPG
}

# When the wastebasket copy of a duplicate cannot be made, the error names
# the wastebasket copy (here its path is too long), not the file itself.
test_failed_wastebasket_copy_is_named() {
  write_sunset_and_lakes
  mkdir -p Sunset in
  cp pics/p1 Sunset/sun1.jpg
  local name=a_duplicate_with_a_rather_long_name_of_its_own.jpg
  cp pics/p1 "in/$name"
  local waste
  waste=$PWD/$(printf 'w%.0s' $(seq 1 $((235 - ${#PWD}))))
  mkdir -p "$waste"
  mg -m -dw"$waste/" collections.cfg in
  expect_rc 0
  expect_line "$OUT" "Error deleting $PWD/in/$name: no copy could be made in the wastebasket as $waste/$name: File name too long"
  expect_file "in/$name"
  expect_line "$OUT" "   0 Files deleted"
}

# Temporaries of a run killed while writing where files have no unnamed
# form (".mg-PID-N.part") are removed by the next scan and the next check
# on disk, through the wastebasket; those of a running process stay.
test_stale_temporaries_are_removed() {
  write_sunset_and_lakes
  sh -c 'exit 0' & local dead=$!
  wait $dead
  mkdir -p in/sub Sunset
  printf 'partial' > "in/sub/.mg-$dead-7.part"
  printf 'partial' > "Sunset/.mg-$dead-l3.tmp"
  printf 'live' > "in/.mg-$$-1.part"
  printf 'other' > "in/.mg-x-1.part"
  mg -rm collections.cfg in
  expect_rc 0
  expect_line "$OUT" "Removing $PWD/in/sub/.mg-$dead-7.part, left behind by an interrupted run"
  expect_line "$OUT" "Removing $PWD/Sunset/.mg-$dead-l3.tmp, left behind by an interrupted run"
  expect_no_file "in/sub/.mg-$dead-7.part"
  expect_no_file "Sunset/.mg-$dead-l3.tmp"
  expect_file_eq "MarigoldWaste/.mg-$dead-7.part" partial
  expect_file "in/.mg-$$-1.part"
  expect_file "in/.mg-x-1.part"
  # -H changes nothing on disk.
  printf 'partial' > "in/.mg-$dead-8.part"
  mg -H collections.cfg in
  expect_file "in/.mg-$dead-8.part"
}

# A catalogue name with an escape sequence never reaches the console or
# the disk.
test_control_characters_in_a_catalogue_name() {
  make_pic pics/p1 3000
  { printf '\033[2Jx.jpg,3000,%s,?\n' "$(crc_of pics/p1)"; csv_line ok.jpg pics/p1; } > Sunset_1.csv
  printf -- '-u\nSunset\n' > collections.cfg
  mkdir in && cp pics/p1 in/a.jpg
  mg collections.cfg in
  expect_rc 0
  expect_line "$OUT" "illegal file name in Sunset_1.csv line 1 - entry ignored"
  expect_not_contains "$OUT" $'\033'
  expect_eq "$(ls Sunset)" "ok.jpg"
}

# sort_with_readers N ARGS...: marigold ARGS with N reader threads, run in
# a fresh copy "run" of the prepared tree "start"; what a run shows is left
# in out-N (console and exit code), log-N (the log without its time) and
# tree-N (every file of the tree with its checksum).
sort_with_readers() {
  local readers=$1; shift
  rm -rf run && cp -a start run
  (cd run && MARIGOLD_READERS=$readers "$MARIGOLD" "$@" > "../out-$readers" 2>&1
   echo "exit code $?" >> "../out-$readers")
  sed 2d run/marigold.log > "log-$readers"
  # Reports carry the time of the run.
  sed -i -E '/[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9:]{8} [0-9]{4}/d' run/*.txt 2>/dev/null
  (cd run && find . -type f ! -name marigold.log -exec cksum {} + | sort -k3) > "tree-$readers"
  (cd run && find . | sort) >> "tree-$readers"
}

expect_same_run() {  # expect_same_run WHAT: compares the runs of 0, 1 and 4 readers
  local f n
  for n in 1 4; do
    for f in out log tree; do
      cmp -s "$f-0" "$f-$n" || fail "$1: $f differs with $n readers:
$(diff "$f-0" "$f-$n" | head -20)"
    done
  done
}

# Reading ahead changes nothing a run shows: the same corpus sorted with
# the main thread reading every file, with one reader and with four gives
# the same console output, log, target trees, wastebasket and bad
# pictures, in copy and move mode and in the check on disk with -rc.  The
# corpus has files in several directories, pictures of two collections and
# of an E-CSV, duplicates, unknown files, damaged files, a wrong-sized
# target and pictures already in place (not read).
test_read_ahead_gives_the_same_run() {
  mkdir -p start/in/a start/in/b/deep start/in/c start/pics
  local i
  : > start/A_1.csv; : > start/B_1.csv; : > start/E_1.csv
  for i in $(seq 1 60); do
    make_pic "start/pics/p$i" $((3000 + i * 97))
    csv_line "a$i.jpg" "start/pics/p$i" >> start/A_1.csv
    [ $((i % 3)) = 0 ] && csv_line "b$i.jpg" "start/pics/p$i" >> start/B_1.csv
    [ $((i % 5)) = 0 ] && csv_line "e$i.jpg" "start/pics/p$i" "\\y$((i % 2))\\" >> start/E_1.csv
    cp "start/pics/p$i" "start/in/$(printf 'a\nb/deep\nc' | sed -n "$((i % 3 + 1))p")/IMG_$i.jpg"
  done
  cp start/pics/p7 start/in/a/dup7.jpg               # a duplicate
  make_pic start/in/b/unknown.jpg 4444                # nobody's
  head -c 2000 start/pics/p9 > start/in/c/a9.jpg      # bad: too short
  { head -c $(($(stat -c %s start/pics/p11) - 2)) start/pics/p11; printf '\0\0'; } \
    > start/in/c/zeroed.jpg                           # a zeroed ending
  { cat start/pics/p13; head -c 100 /dev/urandom; } > start/in/a/a13.jpg  # junk behind
  mkdir -p start/A start/B
  cp start/pics/p2 start/A/a2.jpg                     # in place: not read
  head -c 100 start/pics/p4 > start/A/a4.jpg          # wrong size: replaced
  rm -r start/pics
  printf -- '-u\nA\nB\nE\n' > start/collections.cfg

  sort_with_readers 0 collections.cfg in
  sort_with_readers 1 collections.cfg in
  sort_with_readers 4 collections.cfg in
  expect_same_run "copy"
  expect_contains "$(cat out-4)" "Copied IMG_1.jpg to $PWD/run/A/a1.jpg"
  expect_contains "$(cat out-4)" "exit code 0"
  sort_with_readers 0 -m -ra collections.cfg in
  sort_with_readers 1 -m -ra collections.cfg in
  sort_with_readers 4 -m -ra collections.cfg in
  expect_same_run "move"
  expect_contains "$(cat out-4)" "Files deleted"
  rm -rf start/in
  mkdir start/in
  sort_with_readers 0 -rm -rc collections.cfg
  cp -a run/A run/B start/
  sort_with_readers 0 -rm -rc collections.cfg
  sort_with_readers 1 -rm -rc collections.cfg
  sort_with_readers 4 -rm -rc collections.cfg
  expect_same_run "check on disk"
  expect_contains "$(cat log-4)" "WRONG SIZE"
}


# Under -m the sources of written targets wait for one flush of the disk
# before they are deleted by path.  A file renamed onto a source's path in
# that time (a partner's new give01.zip onto the one just sorted; here
# strace holds the flush back) was never read: it is kept, loose file or
# archive.
test_a_file_put_in_a_sources_place_is_kept() {
  if ! strace -o /dev/null true 2>/dev/null; then
    echo "SKIP ${FUNCNAME[0]}: strace cannot trace here" >&2
    return
  fi
  make_pic pics/p 6000
  make_pic pics/q.jpg 7000
  csv_line a.jpg pics/p > A_1.csv
  { csv_line b.jpg pics/p; csv_line c.jpg pics/q.jpg; } > B_2.csv
  printf -- '-u\nA\nB\n' > collections.cfg
  mkdir in
  # In two collections: copied to both, deleted after the flush.
  cp pics/p "in/Été 01.jpg"
  (cd pics && zip -q ../in/give01.zip q.jpg)
  make_file new/photo 5000
  make_file new/give01.zip 5001
  cp -r new before
  ASAN_OPTIONS=detect_leaks=0 strace -f -o /dev/null -e trace=syncfs \
    -e inject=syncfs:delay_enter=3000000 "$MARIGOLD" -m collections.cfg in > out 2>&1 &
  local pid=$! deadline=$((SECONDS + 60))
  until [ -f A/a.jpg ] && [ -f B/b.jpg ] && [ -f B/c.jpg ] || [ $SECONDS -gt $deadline ]; do
    sleep 0.05
  done
  mv new/photo "in/Été 01.jpg"
  mv new/give01.zip in/give01.zip
  wait $pid
  expect_eq "$?" 0 "exit code"
  OUT=$(cat out)
  expect_same "in/Été 01.jpg" before/photo
  expect_same in/give01.zip before/give01.zip
  expect_line "$OUT" "$PWD/in/Été 01.jpg changed while it was sorted - kept"
  expect_line "$OUT" "$PWD/in/give01.zip changed while it was sorted - kept"
  expect_same A/a.jpg pics/p
  expect_same B/c.jpg pics/q.jpg
  expect_no_file MarigoldWaste
}


# A target of the picture's size but with another CRC (bit rot, a bad
# download) is damaged.  A copy run still trusts it unread; under -m,
# where the source would be discarded as a duplicate, the target is read
# and the good picture takes its place, the damaged file going to the
# wastebasket.  The check on disk (-ra) has marked it present by its size.
test_a_damaged_target_is_replaced_under_move() {
  write_sunset_and_lakes
  local switches
  for switches in "" "-m" "-m -ra"; do
    rm -rf Sunset MarigoldWaste in
    mkdir -p Sunset in
    cp pics/p1 Sunset/sun1.jpg
    printf 'bit rot' | dd of=Sunset/sun1.jpg bs=1 seek=100 conv=notrunc 2>/dev/null
    cp Sunset/sun1.jpg damaged
    cp pics/p1 "in/Plage d'été.jpg"
    # shellcheck disable=SC2086
    mg $switches collections.cfg in
    expect_rc 0
    if [ -z "$switches" ]; then
      expect_same Sunset/sun1.jpg damaged
      expect_file "in/Plage d'été.jpg"
      expect_not_contains "$OUT" "WRONG CRC"
      continue
    fi
    expect_same Sunset/sun1.jpg pics/p1
    expect_no_file "in/Plage d'été.jpg"
    expect_line "$OUT" "WRONG CRC for Sunset sun1.jpg, replaced by $PWD/in/Plage d'été.jpg"
    expect_line "$OUT" "Moved Plage d'été.jpg to $PWD/Sunset/sun1.jpg"
    expect_line "$OUT" "   1 Files Moved"
    expect_line "$OUT" "   0 Files deleted"
    expect_same MarigoldWaste/sun1.jpg damaged
  done
  # A good target stays, and the source is the duplicate.
  cp pics/p1 in/again.jpg
  mg -m collections.cfg in
  expect_line "$OUT" "Deleting $PWD/in/again.jpg"
  expect_not_contains "$OUT" "WRONG CRC"
}

run_tests
