#!/bin/bash
# Archives in the source paths: the pictures inside zip, 7z and tar files
# are sorted like loose files; under -m an archive goes only when all of
# it is in place; damaged and hostile archives are reported and kept.
source "$(dirname "$0")/lib.sh"

# Sunset and Lakes as in write_sunset_and_lakes; pack/ holds the pictures
# as they go into archives: a.jpg, d/b.jpg (in a sub-directory) and c.jpg,
# with the time 2020-09-13 12:26:40 UTC.
write_db() {
  write_sunset_and_lakes
  mkdir -p pack/d in
  cp pics/p1 pack/a.jpg
  cp pics/p2 pack/d/b.jpg
  cp pics/p3 pack/c.jpg
  touch -d @1600000000 pack/a.jpg pack/d/b.jpg pack/c.jpg
}

# pack KIND ARCHIVE FILES...: packs FILES (relative to pack/) into ARCHIVE.
pack() {
  local kind=$1 archive=$PWD/$2
  shift 2
  (cd pack && case $kind in
    zip) zip -q -X -r "$archive" "$@" ;;
    7z) 7z a -bd "$archive" "$@" > /dev/null ;;
    tgz) bsdtar -czf "$archive" "$@" ;;
    tar) bsdtar -cf "$archive" "$@" ;;
  esac) || fail "could not pack $archive"
}

expect_sorted() {  # the three pictures are in their targets
  expect_same Sunset/sun1.jpg pics/p1
  expect_same Sunset/sun2.jpg pics/p2
  expect_same Lakes/lake1.jpg pics/p3
}

test_copy_and_move_from_zip_7z_and_tar_gz() {
  write_db
  local kind
  for kind in zip 7z tgz; do
    rm -rf Sunset Lakes in
    mkdir in
    pack $kind in/give.$kind a.jpg d/b.jpg c.jpg
    cp in/give.$kind saved
    mg collections.cfg in
    expect_rc 0
    expect_sorted
    expect_line "$OUT" "Copied a.jpg to $PWD/Sunset/sun1.jpg" "$kind copy"
    expect_line "$OUT" "   3 Files Copied" "$kind copy"
    expect_contains "$(cat marigold.log)" "   Identified $PWD/in/give.$kind/d/b.jpg as Sunset sun2.jpg (?)"
    expect_contains "$(cat marigold.log)" "Copied $PWD/in/give.$kind/d/b.jpg to $PWD/Sunset/sun2.jpg"
    # The member's time is the target's.
    expect_eq "$(stat -c %Y Sunset/sun2.jpg)" 1600000000 "$kind time of the copy"
    expect_same in/give.$kind saved
    # Everything in place: the archive is not read again.
    mg collections.cfg in
    expect_contains "$(cat marigold.log)" "Checking File $PWD/in/give.$kind/a.jpg  3000    All pics of this size exist, skip it."

    rm -rf Sunset Lakes
    mg -m -T collections.cfg in
    expect_rc 0
    expect_sorted
    expect_line "$OUT" "Moved b.jpg to $PWD/Sunset/sun2.jpg" "$kind move"
    expect_line "$OUT" "   3 Files Moved" "$kind move"
    expect_line "$OUT" "   0 Files deleted" "$kind move"
    expect_no_file in/give.$kind
    # No target holds the archive's own bytes: it is kept in the
    # wastebasket, not deleted outright.
    expect_same MarigoldWaste/give.$kind saved
    rm -rf MarigoldWaste
    # -T: the time of the sort.
    [ "$(stat -c %Y Sunset/sun2.jpg)" -gt 1600000000 ] || fail "$kind: -T kept the member's time"
    expect_eq "$(ls -A Sunset Lakes | tr '\n' ' ')" "Lakes: lake1.jpg  Sunset: sun1.jpg sun2.jpg " "no temporaries"
  done
}

test_member_in_two_collections() {
  make_pic pics/p 6000
  csv_line a.jpg pics/p > A_1.csv
  csv_line b.jpg pics/p > B_1.csv
  printf -- '-u\nA\nB\n' > collections.cfg
  mkdir -p pack in
  cp pics/p pack/x.jpg
  pack zip in/two.zip x.jpg
  mg -m collections.cfg in
  expect_rc 0
  expect_same A/a.jpg pics/p
  expect_same B/b.jpg pics/p
  expect_line "$OUT" "   2 Files Moved"
  expect_no_file in/two.zip
}

test_duplicate_members_under_move() {
  write_db
  mkdir -p Sunset Lakes
  cp pics/p1 Sunset/sun1.jpg
  cp pics/p3 Lakes/lake1.jpg
  # Every member is in place: the archive is a duplicate, deleted through
  # the wastebasket and counted.
  pack zip in/dup.zip a.jpg c.jpg
  cp in/dup.zip saved
  mg -m collections.cfg in
  expect_rc 0
  expect_line "$OUT" "Deleting $PWD/in/dup.zip"
  expect_line "$OUT" "   0 Files Moved"
  expect_line "$OUT" "   1 Files deleted"
  expect_no_file in/dup.zip
  expect_same MarigoldWaste/dup.zip saved
  # One member new, one a duplicate: the archive's content now lives in
  # targets.
  pack zip in/mixed.zip a.jpg d/b.jpg
  mg -m collections.cfg in
  expect_rc 0
  expect_same Sunset/sun2.jpg pics/p2
  expect_line "$OUT" "   1 Files Moved"
  expect_line "$OUT" "   0 Files deleted"
  expect_no_file in/mixed.zip
  # No target holds the archive's own bytes: the wastebasket keeps them.
  expect_file MarigoldWaste/mixed.zip
}

test_partly_identified_archive_is_kept() {
  write_db
  # other.jpg is unknown; c.jpg has Sunset's name but other content, which
  # for a loose file would make it a bad picture.
  make_pic pack/other.jpg 3333
  make_pic pack/e/sun2.jpg 4100
  echo notes > pack/readme.txt
  pack zip in/part.zip a.jpg other.jpg e/sun2.jpg readme.txt
  cp in/part.zip saved
  mg -m collections.cfg in
  expect_rc 0
  expect_same Sunset/sun1.jpg pics/p1
  expect_line "$OUT" "Kept archive $PWD/in/part.zip: 1 members sorted, 3 left"
  expect_line "$OUT" "   1 Files Moved"
  expect_same in/part.zip saved
  expect_no_file BadPictures
  expect_no_file Sunset/sun2.jpg
  # Without -m nothing is said about what is left.
  rm -rf Sunset
  mg collections.cfg in
  expect_not_contains "$OUT" "Kept archive"
  expect_no_file BadPictures
}

# Archives that are damaged or hostile: each one line, the archive kept.
test_damaged_and_hostile_archives() {
  write_db
  pack zip good.zip a.jpg d/b.jpg c.jpg
  head -c 3500 good.zip > trunc.zip
  # Bytes flipped inside the first member's data.
  cp good.zip flip.zip
  printf '\001\002\003\004' | dd of=flip.zip bs=1 seek=1000 conv=notrunc 2> /dev/null
  (cd pack && zip -q -P secret ../enc.zip a.jpg)
  (cd pack && 7z a -bd -psecret ../enc.7z a.jpg > /dev/null)
  (cd pack && bsdtar -cf ../dotdot.tar -P ../pics/p1)
  (cd pack && bsdtar -cf ../abs.tar -P "$PWD/a.jpg")
  (cd pack && ln -s a.jpg link.jpg && bsdtar -cf ../link.tar link.jpg && rm link.jpg)
  echo "not an archive" > fake.zip
  # A bomb: 60 MB of zeros in a few hundred bytes.
  head -c 60000000 /dev/zero > pack/zero.jpg
  (cd pack && bsdtar -cjf ../bomb.tar.bz2 zero.jpg)
  rm pack/zero.jpg
  local name line
  # Each line: the archive, and the beginning of the line it gets.
  while IFS='|' read -r name line; do
    rm -rf in Sunset Lakes
    mkdir in
    cp "$name" in/
    mg -m collections.cfg in
    expect_rc 0
    line=${line//@/$PWD/in/$name}
    grep -qF -- "$line" <<<"$OUT" || fail "$name: no line '$line' in:
$OUT"
    expect_same "in/$name" "$name"
    expect_not_contains "$OUT" "Deleting" "$name"
    if [ -d Sunset ]; then
      expect_eq "$(ls -A Sunset)" "sun1.jpg" "$name: only whole pictures"
    fi
  done <<'EOF'
trunc.zip|Can't read archive @: Truncated ZIP file data
flip.zip|Can't read archive @: ZIP bad CRC: 
enc.zip|Can't read archive @: a.jpg is encrypted
enc.7z|Can't read archive @: a.jpg is encrypted
dotdot.tar|Skipped @/../pics/p1: its path leaves the archive
abs.tar|Skipped @//
link.tar|Skipped @/link.jpg: a link
fake.zip|Can't read archive @: Unrecognized archive format
bomb.tar.bz2|Can't read archive @: its members would inflate to more than 1000 times its size
EOF
}

# A member that states a small size but inflates to far more: the read
# stops one byte behind the stated size.
test_member_larger_than_stated() {
  write_db
  { cat pics/p1; head -c 50000000 /dev/zero; } > pack/a.jpg
  pack zip lie.zip a.jpg
  # The stated uncompressed size, in the local header and the central
  # directory, becomes that of sun1.jpg.
  local central
  central=$(grep -obUaP 'PK\x01\x02' lie.zip | head -1 | cut -d: -f1)
  printf '\270\013\000\000' | dd of=lie.zip bs=1 seek=22 conv=notrunc 2> /dev/null
  printf '\270\013\000\000' | dd of=lie.zip bs=1 seek=$((central + 24)) conv=notrunc 2> /dev/null
  mkdir -p in && cp lie.zip in/
  mg -m collections.cfg in
  expect_rc 0
  expect_line "$OUT" "Can't read archive $PWD/in/lie.zip: a member holds more than its stated size"
  expect_same in/lie.zip lie.zip
  expect_no_file Sunset
}

test_end_marker_repair_of_a_member() {
  write_db
  # The last two bytes of sun1.jpg's picture are lost.
  { head -c 2998 pics/p1; printf '\000\000'; } > pack/broken.jpg
  pack zip in/rep.zip broken.jpg
  mg -m collections.cfg in
  expect_rc 0
  expect_same Sunset/sun1.jpg pics/p1
  expect_contains "$(cat marigold.log)" "repaired corrupt file ending - trying again"
  expect_no_file in/rep.zip
}

test_nested_directories_and_no_recursion() {
  write_db
  mkdir -p pack/x/y
  mv pack/c.jpg pack/x/y/c.jpg
  pack zip in/nested.zip a.jpg d/b.jpg x
  # An archive in a sub-directory of the source path.
  mkdir -p in/sub
  pack tar in/sub/deep.tar x/y/c.jpg
  cp in/nested.zip saved
  # -R: neither the source's sub-directories nor the archive's.
  mg -m -R collections.cfg in
  expect_rc 0
  expect_same Sunset/sun1.jpg pics/p1
  expect_no_file Sunset/sun2.jpg
  expect_no_file Lakes
  expect_line "$OUT" "Kept archive $PWD/in/nested.zip: 1 members sorted, 2 left"
  expect_same in/nested.zip saved
  expect_file in/sub/deep.tar
  mg -m collections.cfg in
  expect_rc 0
  expect_sorted
  expect_no_file in/nested.zip
  expect_no_file in/sub/deep.tar
}

# -H only looks: the members mark their pictures present, nothing is
# written and the archive stays.
test_havelist_from_an_archive() {
  write_db
  pack zip in/give.zip a.jpg c.jpg
  cp in/give.zip saved
  mg -H collections.cfg in
  expect_rc 0
  expect_contains "$(cat have.txt)" "sun1,    3000, $(crc_of pics/p1 | tr A-F a-f)"
  expect_contains "$(cat have.txt)" "lake1,    5000, $(crc_of pics/p3 | tr A-F a-f)"
  expect_not_contains "$(cat have.txt)" "sun2,"
  expect_same in/give.zip saved
  expect_no_file Sunset
  expect_no_file Lakes
}

# An archive that fails to be written from stays, with what is left.
test_failed_target_write_keeps_the_archive() {
  write_db
  mkdir -p Sunset
  pack zip in/give.zip a.jpg c.jpg
  cp in/give.zip saved
  OUT=$(unshare -m sh -c "mount --bind -o ro Sunset Sunset && exec '$MARIGOLD' -m collections.cfg in" 2>&1)
  expect_same in/give.zip saved
  expect_line "$OUT" "Kept archive $PWD/in/give.zip: 1 members sorted, 1 left"
  expect_same Lakes/lake1.jpg pics/p3
  expect_eq "$(ls -A Sunset)" "" "nothing half-written"
}

# Where a collection lists zip files, a zip is a file like any picture;
# the check on disk never opens archives in a target directory.
test_archives_that_are_files() {
  write_db
  pack zip listed.zip a.jpg
  csv_line pack.zip listed.zip > Zips_1.csv
  printf -- '-u\nSunset\nLakes\nZips\n' > collections.cfg
  cp listed.zip in/
  mg -m collections.cfg in
  expect_rc 0
  expect_same Zips/pack.zip listed.zip
  expect_no_file Sunset
  # A zip of a picture in Lakes's target directory stays there, unread.
  mkdir -p Lakes
  pack zip Lakes/extra.zip c.jpg
  mg -m -ra collections.cfg
  expect_rc 0
  expect_file Lakes/extra.zip
  expect_no_file Lakes/lake1.jpg
}

run_tests
