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

# Accented member names as each tool writes them (composed and decomposed;
# Python's zipfile sets the UTF-8 flag, 7z stores UTF-16), a zip of code
# page 437 names without the flag, and a zip with one name that is not
# UTF-8 in spite of its flag: every member with a readable name is sorted
# and named in UTF-8; the unreadable one alone is skipped.
test_accented_member_names_from_every_tool() {
  write_db
  local composed=$'Ch\xc3\xa2teau 01.jpg' decomposed=$'Cha\xcc\x82teau 02.jpg'
  rm -rf pack && mkdir pack
  cp pics/p1 "pack/$composed"
  cp pics/p2 "pack/$decomposed"
  cp pics/p3 pack/c.jpg
  local names=("$composed" "$decomposed" c.jpg)
  (cd pack && LC_ALL=C.UTF-8 zip -q -X ../info.zip "${names[@]}" &&
    LC_ALL=C.UTF-8 7z a -bd ../seven.7z "${names[@]}" > /dev/null &&
    tar -cf ../gnu.tar "${names[@]}" && tar -czf ../gnu.tar.gz "${names[@]}" &&
    bsdtar -cf ../bsd.tar "${names[@]}") || fail "could not pack"
  python3 - pics "$composed" "$decomposed" <<'PYTHON' || fail "python could not pack"
import sys, zipfile
pics, composed, decomposed = sys.argv[1], sys.argv[2], sys.argv[3]
def pack(name, members):
    with zipfile.ZipFile(name, 'w') as z:
        for member, pic in members:
            z.writestr(member, open(pics + '/' + pic, 'rb').read())
pack('python.zip', [(composed, 'p1'), (decomposed, 'p2'), ('c.jpg', 'p3')])
# Names as a DOS or Windows tool writes them: code page 437, no flag.
pack('cp437.zip', [('ChXteau 01.jpg', 'p1'), ('CXline.jpg', 'p2'), ('c.jpg', 'p3')])
data = open('cp437.zip', 'rb').read()
data = data.replace(b'ChXteau', b'Ch\x83teau').replace(b'CXline', b'C\x82line')
open('cp437.zip', 'wb').write(data)
# The UTF-8 flag over bytes that are no UTF-8.
pack('flagged.zip', [(composed, 'p1'), ('c.jpg', 'p3')])
data = open('flagged.zip', 'rb').read().replace(composed.encode(), b'Ch\xff\xfeteau 01.jpg')
open('flagged.zip', 'wb').write(data)
PYTHON
  local archive
  for archive in info.zip python.zip seven.7z gnu.tar gnu.tar.gz bsd.tar; do
    rm -rf Sunset Lakes in && mkdir in && cp $archive in/
    mg -m collections.cfg in
    expect_rc 0
    expect_sorted
    expect_line "$OUT" "Moved $composed to $PWD/Sunset/sun1.jpg" "$archive"
    # libarchive composes the names it converts (from UTF-16, or UTF-8
    # flagged as such); names it takes as they are keep their form.
    grep -qxF -e "Moved $decomposed to $PWD/Sunset/sun2.jpg" \
      -e "Moved ${composed/01/02} to $PWD/Sunset/sun2.jpg" <<<"$OUT" ||
      fail "$archive: no line for the decomposed name in: $OUT"
    expect_line "$OUT" "   3 Files Moved" "$archive"
    expect_no_file in/$archive
  done
  rm -rf Sunset Lakes in && mkdir in && cp cp437.zip in/
  mg -m collections.cfg in
  expect_sorted
  expect_line "$OUT" "Moved $composed to $PWD/Sunset/sun1.jpg" "cp437.zip"
  expect_line "$OUT" $'Moved C\xc3\xa9line.jpg to '"$PWD/Sunset/sun2.jpg" "cp437.zip"
  expect_no_file in/cp437.zip
  rm -rf Sunset Lakes in && mkdir in && cp flagged.zip in/
  mg -m collections.cfg in
  expect_rc 0
  expect_line "$OUT" "Skipped member 1 of $PWD/in/flagged.zip: its name cannot be read"
  expect_line "$OUT" "Kept archive $PWD/in/flagged.zip: 1 members sorted, 1 left"
  expect_same Lakes/lake1.jpg pics/p3
  expect_no_file Sunset
  expect_same in/flagged.zip flagged.zip
}

# A member with junk appended behind a picture of its name is repaired as
# a loose file is, in a zip and in a 7z; under -m every member that stays
# gets a line that says why.
test_junk_appended_to_a_member_is_repaired() {
  write_db
  rm -rf pack && mkdir pack
  { cat pics/p1; head -c 100 /dev/urandom; } > pack/sun1.jpg
  cp pics/p3 pack/c.jpg
  local kind
  for kind in zip 7z; do
    rm -rf Sunset Lakes in && mkdir in
    pack $kind in/junk.$kind sun1.jpg c.jpg
    mg -m collections.cfg in
    expect_rc 0
    expect_line "$OUT" "Repaired $PWD/in/junk.$kind/sun1.jpg with 100 extra bytes appended" "$kind"
    expect_same Sunset/sun1.jpg pics/p1
    expect_same Lakes/lake1.jpg pics/p3
    expect_line "$OUT" "   2 Files Moved" "$kind"
    expect_no_file in/junk.$kind
  done
  # What stays: a picture of no catalogued size, one of a catalogued size
  # but another CRC, one named like a picture that it is not (too short to
  # be repaired), one whose first bytes are not its name's picture, and a
  # readme.
  rm -rf pack Sunset Lakes in && mkdir pack in
  make_pic pack/unknown.jpg 3333
  make_pic pack/other.jpg 4000
  head -c 2000 pics/p2 > pack/sun2.jpg
  { head -c 4000 pics/p1; head -c 1000 pics/p3; } > pack/lake1.jpg
  echo notes > pack/readme.txt
  pack zip in/left.zip unknown.jpg other.jpg sun2.jpg lake1.jpg readme.txt
  mg -m collections.cfg in
  expect_rc 0
  expect_line "$OUT" "Left $PWD/in/left.zip/unknown.jpg: no picture has its size"
  expect_line "$OUT" "Left $PWD/in/left.zip/other.jpg: no picture has its size and CRC"
  expect_line "$OUT" "Left $PWD/in/left.zip/sun2.jpg: a bad picture (its name is catalogued, its bytes are not)"
  expect_line "$OUT" "Left $PWD/in/left.zip/lake1.jpg: a bad picture (its name is catalogued, its bytes are not)"
  expect_line "$OUT" "Left $PWD/in/left.zip/readme.txt: not a picture file"
  expect_line "$OUT" "Kept archive $PWD/in/left.zip: 0 members sorted, 5 left"
  expect_no_file BadPictures
  # Copying says nothing about what stays.
  mg collections.cfg in
  expect_not_contains "$OUT" "Left "
  # -R leaves the archive's sub-directories.
  rm -rf in && mkdir -p in pack/d && cp pics/p2 pack/d/b.jpg
  pack zip in/deep.zip d/b.jpg
  mg -m -R collections.cfg in
  expect_line "$OUT" "Left $PWD/in/deep.zip/d/b.jpg: in a sub-directory (-R)"
}

# A catalogued picture whose bytes also form a zip (a JPEG with a zip
# appended) is a picture: sorted by its size and CRC, not opened.
test_catalogued_picture_named_as_an_archive() {
  write_db
  pack zip inner.zip a.jpg
  cat pics/p3 inner.zip > poly.zip
  [ "$(bsdtar -tf poly.zip)" = a.jpg ] || fail "poly.zip is no readable zip"
  csv_line poly.jpg poly.zip > Poly_1.csv
  printf -- '-u\nSunset\nLakes\nPoly\n' > collections.cfg
  cp poly.zip in/
  mg -m collections.cfg in
  expect_rc 0
  expect_same Poly/poly.jpg poly.zip
  expect_no_file in/poly.zip
  expect_no_file Sunset
  expect_line "$OUT" "   1 Files Moved"
  # Another zip of the same size is opened as before.
  rm -rf Poly
  { make_pic other.jpg 5000 && cat other.jpg inner.zip; } > in/poly.zip
  mg -m collections.cfg in
  expect_same Sunset/sun1.jpg pics/p1
  expect_no_file Poly
  expect_no_file in/poly.zip
}

# Control bytes in the names of archives and members never reach the
# terminal or the log as they are: no escape sequence, no forged line.
test_control_bytes_in_member_names_are_escaped() {
  write_db
  python3 - pics <<'PYTHON' || fail "python could not pack"
import sys, zipfile
pics = sys.argv[1]
with zipfile.ZipFile('in/give\x1b[2J.zip', 'w') as z:
    z.writestr('\x1b]0;owned\x07a.jpg', open(pics + '/p1', 'rb').read())
    z.writestr('b.jpg\nERROR: forged.jpg', b'x' * 100)
    z.writestr('c\r.jpg', b'x' * 200)
    z.writestr('\x9bx/lake1.jpg', open(pics + '/p3', 'rb').read() + b'junk')
PYTHON
  mg -m collections.cfg in
  expect_rc 0
  local archive="$PWD/in/give\\x1B[2J.zip"
  expect_line "$OUT" 'Moved \x1B]0;owned\x07a.jpg to '"$PWD/Sunset/sun1.jpg"
  expect_line "$OUT" "Left $archive/b.jpg\\x0AERROR: forged.jpg: no picture has its size"
  expect_line "$OUT" "Left $archive/c\\x0D.jpg: no picture has its size"
  expect_line "$OUT" "Repaired $archive/\\xC2\\x9Bx/lake1.jpg with 4 extra bytes appended"
  expect_line "$OUT" "Kept archive $archive: 2 members sorted, 2 left"
  expect_contains "$(cat marigold.log)" "Checking File $archive/b.jpg\\x0AERROR: forged.jpg  100  not in table"
  expect_same Lakes/lake1.jpg pics/p3
  expect_no_forged_lines
}

# A zip without its central directory (cut before it, or without its end
# record) is read from its local headers: one line says so, and under -m
# it stays, since nothing proves that every member was seen.
test_zip_without_its_directory() {
  write_db
  pack zip good.zip a.jpg c.jpg
  local central
  central=$(grep -obUaP 'PK\x01\x02' good.zip | head -1 | cut -d: -f1)
  head -c "$central" good.zip > nodir.zip
  head -c $(($(stat -c %s good.zip) - 22)) good.zip > noend.zip
  local name
  for name in nodir.zip noend.zip; do
    rm -rf Sunset Lakes in && mkdir in && cp $name in/
    mg -m collections.cfg in
    expect_rc 0
    expect_same Sunset/sun1.jpg pics/p1
    expect_same Lakes/lake1.jpg pics/p3
    expect_line "$OUT" "Read archive $PWD/in/$name without its directory: its members were found by their local headers"
    expect_line "$OUT" "Kept archive $PWD/in/$name: 2 members sorted, 0 left"
    expect_same in/$name $name
    expect_no_file MarigoldWaste
  done
  # Read from its local headers, a member whose header is damaged goes
  # unseen: the archive is all that still holds it.
  pack zip three.zip a.jpg d/b.jpg c.jpg
  head -c $(($(stat -c %s three.zip) - 22)) three.zip > damaged.zip
  local second
  second=$(grep -obUaP 'PK\x03\x04' damaged.zip | sed -n 2p | cut -d: -f1)
  printf '\005' | dd of=damaged.zip bs=1 seek=$((second + 3)) conv=notrunc 2> /dev/null
  rm -rf Sunset Lakes in && mkdir in && cp damaged.zip in/
  mg -m collections.cfg in
  expect_line "$OUT" "Kept archive $PWD/in/damaged.zip: 2 members sorted, 0 left"
  expect_no_file Sunset/sun2.jpg
  expect_same in/damaged.zip damaged.zip
  # Copying says it too; a whole zip says nothing of the kind.
  rm -rf Sunset Lakes in && mkdir in && cp noend.zip in/
  mg collections.cfg in
  expect_line "$OUT" "Read archive $PWD/in/noend.zip without its directory: its members were found by their local headers"
  cp good.zip in/
  mg collections.cfg in
  expect_not_contains "$OUT" "good.zip without"
}

run_tests
