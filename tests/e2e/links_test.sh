#!/bin/bash
# Link modes: targets as hard links, clones or symbolic links of the file
# that holds the picture, a copy with a message where a link cannot be
# made, links in the check on disk, and relinking collections that exist.
source "$(dirname "$0")/lib.sh"

# The fault shim (link_shim.c), built once per test that needs it.  The
# sanitizers want their runtime first; the shim goes before it here.
shim() {
  gcc -shared -fPIC -o "$E2E_TMP/shim.so" "$E2E_DIR/link_shim.c" -ldl ||
    fail "the shim does not build"
}
mg_shim() {  # mg_shim VAR=VALUE... -- ARGS...
  local vars=()
  while [ "$1" != "--" ]; do vars+=("$1"); shift; done
  shift
  OUT=$(env "${vars[@]}" LD_PRELOAD="$E2E_TMP/shim.so" \
          ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
          "$MARIGOLD" "$@" 2>"$E2E_TMP/.stderr")
  RC=$?
  ERR=$(cat "$E2E_TMP/.stderr")
}

# Three collections A, B and C that each list p1 (x1.jpg) and p2 (x2.jpg);
# in/ holds both pictures under other names.
three_collections() {
  make_pic pics/p1 3000
  make_pic pics/p2 4000
  local c
  for c in A B C; do
    { csv_line x1.jpg pics/p1; csv_line x2.jpg pics/p2; } > "${c}_2.csv"
  done
  printf -- '-u\nA\nB\nC\n' > collections.cfg
  mkdir -p in
  cp pics/p1 in/one.jpg
  cp pics/p2 in/two.jpg
}

inode() { stat -c %i "$1"; }

# expect_one_file PATH...: every path names the same file.
expect_one_file() {
  local first
  first=$(inode "$1")
  for p in "$@"; do
    expect_eq "$(inode "$p")" "$first" "inode of $p"
  done
}

# Copying with --link=hard: every target is a hard link to its source, no
# byte is written, and the run says what it always says.
test_hard_links_without_move() {
  three_collections
  mg --link=hard -l collections.cfg in
  expect_rc 0
  expect_line "$OUT" "   6 Files Copied"
  expect_line "$OUT" "Copied one.jpg to $PWD/C/x1.jpg"
  expect_one_file in/one.jpg A/x1.jpg B/x1.jpg C/x1.jpg
  expect_one_file in/two.jpg A/x2.jpg B/x2.jpg C/x2.jpg
  expect_not_contains "$OUT" "instead of"
}

# Moving with --link=hard: the targets are links to the source, made
# before its name goes; nothing is copied, the sources are gone.
test_hard_links_under_move() {
  three_collections
  mg -m --link=hard -l collections.cfg in
  expect_rc 0
  expect_line "$OUT" "   6 Files Moved"
  expect_one_file A/x1.jpg B/x1.jpg C/x1.jpg
  expect_one_file A/x2.jpg B/x2.jpg C/x2.jpg
  expect_eq "$(stat -c %h A/x1.jpg)" "3" "links"
  expect_same A/x1.jpg pics/p1
  expect_eq "$(ls in)" "" "sources left"
  # A repaired picture has no source file of its bytes: the first target
  # is written, the others are links to it.
  make_pic pics/p3 5000
  local c
  for c in A B C; do csv_line x3.jpg pics/p3 >> "${c}_2.csv"; done
  # Its end marker broken: the repair restores it in memory.
  { head -c 4998 pics/p3; printf 'xx'; } > in/three.jpg
  mg -m --link=hard -l collections.cfg in
  expect_rc 0
  expect_one_file A/x3.jpg B/x3.jpg C/x3.jpg
  expect_same A/x3.jpg pics/p3
}

# Clones: where the file system cannot share blocks (ext4, tmpfs) every
# target is a copy, said and counted; on btrfs (a loop image, as root)
# the targets share the source's blocks, and nothing is said.
test_reflink_clones_or_says_why_not() {
  three_collections
  if ! cp --reflink=always in/one.jpg probe 2>/dev/null; then
    mg --link=reflink -l collections.cfg in
    expect_rc 0
    expect_line "$OUT" "Copying instead of cloning from $PWD/in to $PWD/A: Operation not supported"
    expect_line "$OUT" "6 targets copied instead of cloned: Operation not supported"
    expect_same A/x1.jpg pics/p1
    expect_same C/x2.jpg pics/p2
  fi
  rm -rf A B C probe
  [ "$(id -u)" = 0 ] || { echo "SKIP: needs root for a btrfs loop image"; return; }
  truncate -s 200M "$E2E_TMP/btrfs.img"
  mkfs.btrfs -q "$E2E_TMP/btrfs.img" > /dev/null 2>&1 || { echo "SKIP: no mkfs.btrfs"; return; }
  mkdir fs
  unshare -m sh -c 'mount -o loop "$1/btrfs.img" fs || exit 99
    cp -r pics in *.csv collections.cfg fs/ && cd fs && "$0" --link=reflink -l collections.cfg in > ../out 2>&1
    echo $? > ../rc; sync; btrfs filesystem du --raw -s A/x1.jpg C/x2.jpg | tail -n 2 > ../shared
    cmp A/x1.jpg pics/p1 && cmp C/x2.jpg pics/p2 && echo same > ../same' "$MARIGOLD" "$E2E_TMP"
  [ -f rc ] || { echo "SKIP: the btrfs image cannot be mounted here"; return; }
  expect_eq "$(cat rc)" "0" "exit code on btrfs"
  expect_not_contains "$(cat out)" "instead" "output on btrfs"
  expect_file_eq same "same"
  # Total, exclusive, shared: nothing of either target is its own.
  expect_eq "$(awk '{print $2}' shared | tr '\n' ' ')" "0 0 " "exclusive bytes of the clones"
}

# A target directory on another file system (a tmpfs): that collection's
# targets are copies, said once for the pair of directories and counted
# in the end lines with the system's reason; the others are links.
test_other_file_system_falls_back_to_copies() {
  [ "$(id -u)" = 0 ] || { echo "SKIP: needs root for a tmpfs mount"; return; }
  three_collections
  mkdir B
  unshare -m sh -c 'mount -t tmpfs tmpfs B && "$0" --link=hard -l collections.cfg in > out 2>&1;
                    echo $? > rc; ls -i B > b_inodes; cmp B/x1.jpg pics/p1 && cmp B/x2.jpg pics/p2 && echo same > b_same' "$MARIGOLD"
  expect_eq "$(cat rc)" "0" "exit code"
  local out
  out=$(cat out)
  expect_line "$out" "Copying instead of linking from $PWD/in to $PWD/B: Invalid cross-device link"
  expect_eq "$(grep -c 'Copying instead' out)" "1" "messages for the pair"
  expect_line "$out" "2 targets copied instead of linked: Invalid cross-device link"
  expect_line "$out" "   6 Files Copied"
  expect_file_eq b_same "same"
  expect_one_file in/one.jpg A/x1.jpg C/x1.jpg
}

# A file system without links (FAT, exFAT: EPERM).  This machine's kernel
# cannot mount FAT, so the shim makes links in C fail as FAT's do.
test_file_system_without_links_falls_back() {
  shim
  three_collections
  mkdir C
  mg_shim SHIM_NOLINK_DIR="$PWD/C" -- --link=hard -l collections.cfg in
  expect_rc 0
  expect_line "$OUT" "Copying instead of linking from $PWD/in to $PWD/C: Operation not permitted"
  expect_line "$OUT" "2 targets copied instead of linked: Operation not permitted"
  expect_same C/x1.jpg pics/p1
  expect_same C/x2.jpg pics/p2
  expect_eq "$(stat -c %h C/x1.jpg)" "1" "links of the copy"
  expect_one_file in/one.jpg A/x1.jpg B/x1.jpg
  expect_eq "$(find . -name '.mg-*')" "" "temporaries left"
  # Symbolic links there fail the same way: C gets copies again.
  rm -rf A B C
  cp pics/p1 in/one.jpg
  mg_shim SHIM_NOLINK_DIR="$PWD/C" -- --link=symbolic -m -l collections.cfg in
  expect_rc 0
  expect_line "$OUT" "Copying instead of linking from $PWD/A to $PWD/C: Operation not permitted"
  expect_line "$OUT" "2 targets copied instead of linked: Operation not permitted"
  expect_eq "$(readlink B/x1.jpg)" "../A/x1.jpg" "B's link"
  [ -L C/x1.jpg ] && fail "C/x1.jpg is a link"
  expect_same C/x1.jpg pics/p1
  # A file with as many links as its file system allows (EMLINK).
  rm -rf A B C
  cp pics/p1 in/one.jpg
  cp pics/p2 in/two.jpg
  mg_shim SHIM_NOLINK_DIR="$PWD/B" SHIM_NOLINK_ERRNO=31 -- --link=hard -l collections.cfg in
  expect_rc 0
  expect_line "$OUT" "Copying instead of linking from $PWD/in to $PWD/B: Too many links"
  expect_line "$OUT" "2 targets copied instead of linked: Too many links"
  expect_same B/x2.jpg pics/p2
  expect_one_file in/one.jpg A/x1.jpg C/x1.jpg
}

# Symbolic links: the first target is a file, the others relative links to
# it; the check follows them.  A link whose file is gone is a missing
# picture; one that leads out of the collections is an extra file, never
# followed (not read, not sorted, not removed, even with -m -E -rc).
test_symbolic_links_and_the_check() {
  three_collections
  mg -m --link=symbolic -l collections.cfg in
  expect_rc 0
  [ -L A/x1.jpg ] && fail "the first target is a link"
  expect_eq "$(readlink B/x1.jpg) $(readlink C/x2.jpg)" "../A/x1.jpg ../A/x2.jpg" "links"
  mg -rc -ra -l collections.cfg
  expect_line "$OUT" "Correct:         6  (       21 k) (100.0%)"
  # B's x2.jpg gone from A: B misses it; a link out of the collections
  # whose file is a picture of C.
  make_pic pics/p4 6000
  for c in A B C; do csv_line x4.jpg pics/p4 >> "${c}_2.csv"; done
  mkdir outside
  cp pics/p4 outside/p4.jpg
  ln -s "$PWD/outside/p4.jpg" B/stray.jpg
  ln -sf ../outside/nothing.jpg C/x4.jpg
  rm B/x2.jpg
  ln -s ../A/gone.jpg B/x2.jpg
  mg -m -E -rc -ra -l collections.cfg
  expect_rc 0
  expect_contains "$(cat B.txt 2>/dev/null || cat B*.txt)" "stray.jpg" "B's report"
  expect_same outside/p4.jpg pics/p4
  expect_eq "$(readlink B/stray.jpg)" "$PWD/outside/p4.jpg" "the stray link"
  expect_no_file C/x4.jpg
  expect_no_file A/x4.jpg
  expect_line "$OUT" "Missing:         4  (       21 k) (44.4%)"
  expect_line "$OUT" "Extra:           1  (        6 k)"
  # Sorting the missing picture again puts a file where the dangling link
  # stood, and links C's to it.
  cp pics/p4 in/four.jpg
  mg -m --link=symbolic -l collections.cfg in
  expect_rc 0
  [ -L A/x4.jpg ] && fail "A/x4.jpg is a link"
  expect_same A/x4.jpg pics/p4
  expect_eq "$(readlink B/x4.jpg) $(readlink C/x4.jpg)" "../A/x4.jpg ../A/x4.jpg" "links to x4"
}

# A move with --link=hard killed in the middle (just after the 2nd, 5th,
# 9th or 13th link is made under its temporary name, with readers reading
# ahead) loses nothing: each picture is whole in its source or in all its
# targets, no name holds a half-made link; the next run finishes the work.
test_move_killed_mid_run_loses_nothing() {
  shim
  local i c at
  for at in 2 5 9 13; do
    rm -rf A B C in MarigoldWaste pics
    : > A_1.csv; : > B_1.csv; : > C_1.csv
    mkdir in
    for i in 1 2 3 4 5 6; do
      make_pic "pics/f$i" $((3000 + i * 101))
      for c in A B C; do csv_line "$c$i.jpg" "pics/f$i" >> "${c}_1.csv"; done
      cp "pics/f$i" "in/f$i.jpg"
    done
    printf -- '-u\nA\nB\nC\n' > collections.cfg
    mg_shim SHIM_KILL_AT=$at MARIGOLD_READERS=2 -- -m --link=hard -l collections.cfg in
    [ "$RC" -gt 128 ] || fail "marigold was not killed at link $at (exit code $RC)"
    for i in 1 2 3 4 5 6; do
      cmp -s "in/f$i.jpg" "pics/f$i" ||
        { cmp -s "A/A$i.jpg" "pics/f$i" && cmp -s "B/B$i.jpg" "pics/f$i" &&
          cmp -s "C/C$i.jpg" "pics/f$i"; } || fail "f$i was lost (killed at link $at)"
    done
    for f in A/* B/* C/*; do
      [ -e "$f" ] || continue
      i=$(basename "$f" .jpg)
      cmp -s "$f" "pics/f${i#?}" || fail "$f is not whole (killed at link $at)"
    done
    # The check on disk of the next run removes a link left under its
    # temporary name.
    mg -m --link=hard -ra -l collections.cfg in
    expect_rc 0
    for i in 1 2 3 4 5 6; do expect_one_file "A/A$i.jpg" "B/B$i.jpg" "C/C$i.jpg"; done
    expect_eq "$(ls in)" "" "sources left (killed at link $at)"
    expect_eq "$(find A B C in -name '.mg-*')" "" "temporaries left (killed at link $at)"
  done
}

# Relinking collections written as copies: identical files become one (the
# old ones kept in the wastebasket as links), a file that differs from its
# twin and one that changes while the run reads it are left and listed.
test_relink() {
  shim
  three_collections
  make_pic pics/p3 5000
  for c in A B; do csv_line x3.jpg pics/p3 >> "${c}_2.csv"; done
  cp pics/p3 in/three.jpg
  mg -l collections.cfg in
  expect_rc 0
  expect_eq "$(stat -c %h A/x1.jpg B/x1.jpg C/x1.jpg | tr '\n' ' ')" "1 1 1 " "copies"
  # One byte of C's x2.jpg differs (its CSV still gives the same size and
  # CRC); B's x3.jpg changes while it is read.
  printf 'Z' | dd of=C/x2.jpg bs=1 seek=100 conv=notrunc 2>/dev/null
  mg --relink -l collections.cfg
  expect_line "$OUT" "ERROR: --relink needs --link=hard or --link=reflink"
  mg_shim SHIM_CHANGE=B/x3.jpg -- --relink --link=hard -l collections.cfg
  expect_rc 0
  expect_one_file A/x1.jpg B/x1.jpg C/x1.jpg
  expect_one_file A/x2.jpg B/x2.jpg
  [ "$(inode C/x2.jpg)" != "$(inode A/x2.jpg)" ] || fail "C/x2.jpg was relinked"
  [ "$(inode B/x3.jpg)" != "$(inode A/x3.jpg)" ] || fail "B/x3.jpg was relinked"
  expect_line "$OUT" "Left alone, other bytes than $PWD/A/x2.jpg: $PWD/C/x2.jpg"
  expect_line "$OUT" "Left alone, changed during the run: $PWD/B/x3.jpg"
  expect_line "$OUT" "3 files relinked, 10000 bytes freed once the wastebasket is emptied, 2 left alone"
  expect_same A/x1.jpg pics/p1
  expect_same A/x2.jpg pics/p2
  # The replaced files are in the wastebasket, each its own old file.
  expect_eq "$(ls MarigoldWaste | tr '\n' ' ')" "x1.jpg x1_1.jpg x2.jpg " "wastebasket"
  expect_same MarigoldWaste/x1.jpg pics/p1
  expect_eq "$(stat -c %h MarigoldWaste/x1.jpg)" "1" "links of the kept file"
  # Done once: a second run finds one file per picture.
  mg --relink --link=hard -w -l collections.cfg
  expect_line "$OUT" "0 files relinked, 0 bytes freed, 4 left alone"
}

# Giving by copy and model copies in the hard mode: the given file is a
# hard link to the collection's; symbolic never applies to them.
test_giving_and_model_copies() {
  three_collections
  mg -m --link=hard -l collections.cfg in
  printf 'x1.jpg\n' > partner.txt
  mkdir out
  mg --link=hard -tg -dtout/ -l collections.cfg partner.txt
  expect_rc 0
  expect_line "$OUT" "1 files copied"
  expect_one_file A/x1.jpg out/x1.jpg
  mkdir out2
  printf 'x1.jpg\n' > partner.txt
  mg --link=symbolic -tg -dtout2/ -l collections.cfg partner.txt
  [ -L out2/x1.jpg ] && fail "a symbolic link was given"
  expect_same out2/x1.jpg pics/p1
  mg --link=hard -Mp -Mmx1 -M20 -dtmodel/ -l collections.cfg
  expect_rc 0
  expect_one_file A/x1.jpg model/x1/x1.jpg
}

# A file of several names in a source is read once: its other name is
# known by its device and inode (here that name cannot even be opened).
test_a_file_of_several_names_is_read_once() {
  shim
  three_collections
  ln in/one.jpg in/zz_again.jpg
  mg_shim SHIM_NOOPEN=zz_again.jpg MARIGOLD_READERS=2 -- -m -l collections.cfg in
  expect_rc 0
  expect_not_contains "$OUT" "Can't open"
  expect_line "$OUT" "Deleting $PWD/in/zz_again.jpg"
  expect_eq "$(ls in)" "" "sources left"
  expect_same A/x1.jpg pics/p1
}

# The CRC check on disk reads a picture the collections share through hard
# links once: C's name of it is not even opened.
test_crc_check_reads_a_shared_file_once() {
  shim
  three_collections
  mg --link=hard -l collections.cfg in
  rm in/*
  mg_shim SHIM_NOOPEN=C/x1.jpg MARIGOLD_READERS=2 -- -rc -ra -l collections.cfg
  expect_rc 0
  expect_not_contains "$OUT" "Can't open"
  expect_line "$OUT" "Correct:         6  (       21 k) (100.0%)"
}

run_tests "$@"
