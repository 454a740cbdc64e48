#!/bin/bash
# CSV creation and update from a directory (-C) and E-CSV creation (-CE).
source "$(dirname "$0")/lib.sh"

# mg_unprivileged ARGS...: like mg, as root without the power to read
# files whatever their permission bits (so chmod 000 makes a read fail).
mg_unprivileged() {
  OUT=$(setpriv --bounding-set=-dac_override,-dac_read_search "$MARIGOLD" "$@" 2>"$E2E_TMP/.stderr")
  RC=$?
  ERR=$(cat "$E2E_TMP/.stderr")
  if grep -q -E 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$E2E_TMP/.stderr"; then
    fail "sanitizer report from marigold $*: $ERR"
  fi
}

# Three pictures and their CSV as -C writes it.
make_three() {
  make_file pics/a1.jpg 1000
  make_file pics/a2.jpg 2000
  make_file pics/a3.jpg 3000
  printf 'A1,1000,%s,first\nA2,2000,%s,second\nA3,3000,%s,third\n' \
    "$(crc_of pics/a1.jpg)" "$(crc_of pics/a2.jpg)" "$(crc_of pics/a3.jpg)" > coll_3.csv
}

test_create_names_letter_case_quoting_and_selection() {
  make_file pics/abc.jpg 100
  make_file "pics/holiday photo.jpg" 200
  make_file "pics/x,y.jpg" 300
  make_file pics/photojpg 400
  make_file pics/notes.txt 50
  make_file pics/sub/deep.jpg 60
  mg -C coll.csv pics
  expect_rc 0
  expect_eq "$OUT" "Open CSV-file coll_4.csv with 4 lines for writing" "console"
  expect_file_eq coll_4.csv "$(printf '%s\n' \
    "ABC,100,$(crc_of pics/abc.jpg),NEW" \
    "holiday photo,200,$(crc_of "pics/holiday photo.jpg"),NEW" \
    "PHOTOJPG,400,$(crc_of pics/photojpg),NEW" \
    "\"X,Y\",300,$(crc_of "pics/x,y.jpg"),NEW")"
  expect_contains "$(cat marigold.log)" "New picture found:     abc.jpg"
  expect_contains "$(cat marigold.log)" "ABC.JPG          100  $(crc_of pics/abc.jpg)  NEW"

  # -L lowers every name; -u leaves it alone; -Le lowers the extension.
  local c
  for c in "-L|abc,100" "-u|abc,100" "-Le|abc,100"; do
    rm -f coll_4.csv
    mg -C "${c%%|*}" coll.csv pics
    expect_eq "$(head -n 1 coll_4.csv)" "${c#*|},$(crc_of pics/abc.jpg),NEW" "first line with ${c%%|*}"
  done
  mkdir up && make_file up/MiXed.JPG 10
  mg -C -Le up.csv up
  expect_file_eq up_1.csv "MiXed,10,$(crc_of up/MiXed.JPG),NEW"
  mg -Ca -L upall.csv up
  expect_file_eq upall_1.csv "mixed.jpg,10,$(crc_of up/MiXed.JPG),NEW"
}

test_create_all_files_recursion_and_skipped_names() {
  make_file pics/abc.jpg 100
  make_file pics/notes.txt 50
  make_file pics/sub/abc.jpg 60
  make_file pics/marigold.log 10
  make_file pics/DESCRIPT.ION 10
  mg -Ca all.csv pics
  expect_rc 0
  expect_file_eq all_2.csv "$(printf '%s\n' \
    "ABC.JPG,100,$(crc_of pics/abc.jpg),NEW" \
    "NOTES.TXT,50,$(crc_of pics/notes.txt),NEW")"
  # Two files of one name in different directories are both new: what
  # this run added is not found by name.
  mg -Cr rec.csv pics
  expect_file_eq rec_2.csv "$(printf '%s\n' \
    "ABC,100,$(crc_of pics/abc.jpg),NEW" \
    "ABC,60,$(crc_of pics/sub/abc.jpg),NEW")"
}

test_update_with_a_new_file_writes_the_new_count() {
  make_three
  make_file pics/b1.jpg 500
  mg -C coll_3.csv pics
  expect_rc 0
  expect_file_eq coll_4.csv "$(printf '%s\n' "$(cat coll_3.csv)" "B1,500,$(crc_of pics/b1.jpg),NEW")"
  expect_file coll_3.csv
  expect_no_file coll_3.bak
  expect_contains "$(cat marigold.log)" "Already in collection: a1.jpg"
}

# Only a name that the reader gives back whole loses its extension: other
# extensions, names like img.001.jpg and a blank or quote before the dot
# are written whole, so an update finds every picture again by its name.
test_update_keeps_names_the_reader_would_change() {
  make_file pics/img.001.jpg 10
  make_file "pics/trail .jpg" 20
  make_file 'pics/odd,"q".jpg' 30
  make_file pics/plain.jpg 40
  printf 'PIC.GIF,50,12345678,a gif\nmovie.mpg,60,0000000A,clip\n' > cat_2.csv
  mg -C cat_2.csv pics
  expect_rc 0
  local lines; lines=$(printf '%s\n' \
    "IMG.001.JPG,10,$(crc_of pics/img.001.jpg),NEW" \
    "MOVIE.MPG,60,0000000A,clip" \
    "\"ODD,\"Q\".JPG\",30,$(crc_of 'pics/odd,"q".jpg'),NEW" \
    "PIC.GIF,50,12345678,a gif" \
    "PLAIN,40,$(crc_of pics/plain.jpg),NEW" \
    "TRAIL .JPG,20,$(crc_of "pics/trail .jpg"),NEW")
  expect_file_eq cat_6.csv "$lines"
  mg -C cat_6.csv pics
  expect_rc 0
  expect_not_contains "$(cat marigold.log)" "New picture found"
  # The reader makes the blank an underscore; the line stays the same else.
  expect_file_eq cat_6.csv "${lines/TRAIL .JPG/TRAIL_}"
}

# File names come with downloaded pictures: a line end in one would break
# the CSV line apart and add entries of its own making.  Such files (and,
# in an E-CSV, whose lines hold the sub-directories, files below such a
# directory) are left out.
test_names_with_control_characters_are_left_out() {
  make_file pics/ok.jpg 10
  make_file "pics/$(printf 'x\nevil,999,DEADBEEF,injected\ny.jpg')" 20
  make_file "pics/$(printf 'cr\rz.jpg')" 30
  make_file "pics/$(printf 'sub\ndir')/in.jpg" 40
  mg -Cr c.csv pics
  expect_rc 0
  expect_contains "$OUT" "Skipping pics/cr?z.jpg: control character in the name"
  expect_contains "$OUT" "Skipping pics/x?evil,999,DEADBEEF,injected?y.jpg: control character in the name"
  expect_not_contains "$OUT" "in.jpg: control character"
  expect_file_eq c_2.csv "IN,40,$(crc_of "pics/$(printf 'sub\ndir')/in.jpg"),NEW
OK,10,$(crc_of pics/ok.jpg),NEW"
  mg -CE e.csv pics
  expect_rc 0
  expect_contains "$OUT" "Skipping $PWD/pics/sub?dir/in.jpg: control character in the name"
  expect_file_eq e_1.csv "ok.jpg,10,$(crc_of pics/ok.jpg),\\"
}

test_unchanged_update_backs_up_and_reads_no_picture() {
  make_three
  local before; before=$(cat coll_3.csv)
  # Unreadable pictures: an update that read one would lose its CRC.
  chmod 000 pics/*.jpg
  mg_unprivileged -C coll_3.csv pics
  chmod 644 pics/*.jpg
  expect_rc 0
  expect_file_eq coll_3.csv "$before"
  expect_file_eq coll_3.bak "$before"
  expect_not_contains "$(cat marigold.log)" "Can't open file"
  expect_eq "$(ls)" "$(printf 'coll_3.bak\ncoll_3.csv\nmarigold.log\npics')" "files"
  # An existing backup is not replaced.
  echo old > coll_3.bak
  mg -C coll_3.csv pics
  expect_file_eq coll_3.bak old
}

test_changed_size_gets_a_fresh_crc_without_crc_changed() {
  make_three
  make_file pics/a2.jpg 2500
  mg -C coll_3.csv pics
  expect_rc 0
  expect_contains "$OUT" "Filesize changed for A2.JPG from 2000 to 2500"
  expect_not_contains "$OUT" "CRC changed"
  expect_eq "$(sed -n 2p coll_3.csv)" "A2,2500,$(crc_of pics/a2.jpg),second"
}

test_rebuild_crcs_logs_changes_and_keeps_crcs_of_unreadable_files() {
  make_three
  make_file pics/a1.jpg 1000   # same size, other bytes
  make_file pics/new.jpg 70
  chmod 000 pics/a3.jpg pics/new.jpg
  mg_unprivileged -Cc coll_3.csv pics
  chmod 644 pics/a3.jpg pics/new.jpg
  expect_rc 0
  local old1; old1=$(sed -n 1p coll_3.csv | cut -d, -f3)
  local crc1; crc1=$(crc_of pics/a1.jpg)
  expect_contains "$OUT" "CRC changed for A1.JPG from ${old1,,} to ${crc1,,}"
  expect_contains "$OUT" "CRC $(sed -n 3p coll_3.csv | cut -d, -f3) kept"
  expect_not_contains "$OUT" "CRC changed for A3.JPG"
  expect_file_eq coll_4.csv "$(printf '%s\n' \
    "A1,1000,$crc1,first" "$(sed -n 2,3p coll_3.csv)" "NEW,70,00000000,NEW")"
}

test_existing_only_and_update_only() {
  make_three
  rm pics/a2.jpg
  make_file pics/b1.jpg 500
  # Without -Ce the entry of the missing file stays.
  mg -C coll_3.csv pics
  expect_eq "$(cut -d, -f1 coll_4.csv | tr '\n' ' ')" "A1 A2 A3 B1 " "names without -Ce"
  rm coll_4.csv
  mg -Ce coll_3.csv pics
  expect_eq "$(cut -d, -f1 coll_3.csv | tr '\n' ' ')" "A1 A3 B1 " "names with -Ce"
  expect_file coll_3.bak
  # -Cu: files NAME does not list are not added ...
  make_three
  make_file pics/b1.jpg 500
  rm -f coll_3.bak
  mg -Cu coll_3.csv pics
  expect_eq "$(cut -d, -f1 coll_3.csv | tr '\n' ' ')" "A1 A2 A3 " "names with -Cu"
  # ... unless there is no NAME: then every file is new.
  mg -Cu fresh.csv pics
  expect_file fresh_4.csv
}

test_output_name_rules() {
  make_file pics/a.jpg 10
  make_file pics/b.jpg 20
  local c
  # NAME|written file
  for c in "x_5.csv|x_2.csv" "x_2.csv|x_2.csv" "x.csv|x_2.csv" "x|x_2.csv" \
           "v2.txt|v2.txt" "v07.csv|v2.csv" "my.dir/list|my.dir/list_2.csv"; do
    mkdir -p my.dir
    mg -C "${c%%|*}" pics
    expect_rc 0
    expect_file "${c#*|}"
    expect_contains "$OUT" "Open CSV-file ${c#*|} with 2 lines for writing"
    rm -f "${c#*|}"
  done
}

test_unreadable_name_csv_aborts_and_junk_lines_are_survived() {
  make_file pics/a.jpg 10
  printf 'x,1,0\n' > list_1.csv
  chmod 000 list_1.csv
  mg_unprivileged -C list_1.csv pics
  chmod 644 list_1.csv
  expect_rc 1
  expect_eq "$(tail -n 1 <<<"$OUT")" "ERROR: aborting"
  # Junk, binary bytes and names that are no file names: skipped, not a crash.
  { printf 'A,10,0,x\nno size here\n,,,\n"unterminated,12\n../up,5,0\n'; head -c 3000 /dev/urandom; } > junk.csv
  mg -C junk.csv pics
  expect_rc 0
  expect_contains "$(cat junk_*.csv)" "A,10,$(crc_of pics/a.jpg),x"
}

test_empty_directory_still_writes_the_csv() {
  mkdir empty
  printf 'A,10,12345678,kept\n' > keep_1.csv
  mg -C keep_1.csv empty
  expect_rc 0
  expect_contains "$OUT" "no pictures found in \"empty\": "
  expect_file_eq keep_1.csv "A,10,12345678,kept"
  mg -Ce keep_1.csv empty
  expect_file_eq keep_0.csv ""
}

# The update that keeps NAME's own name: a write that fails (here every
# write, the backup's too) ends the run and leaves NAME as it was.
test_output_that_cannot_be_written_leaves_the_old_csv() {
  make_three
  local before; before=$(cat coll_3.csv)
  OUT=$(bash -c "trap '' XFSZ; ulimit -f 0; exec '$MARIGOLD' -l -C coll_3.csv pics" 2>&1)
  RC=$?
  expect_rc 1
  expect_contains "$OUT" "ERROR: "
  expect_file_eq coll_3.csv "$before"
  expect_eq "$(ls)" "$(printf 'coll_3.csv\npics')" "files after the failed write"
}

test_ecsv_lines_sort_and_read_back() {
  make_file pics/a.jpg 10
  make_file pics/Summer/b.jpg 20
  make_file pics/Summer/June/c.jpg 30
  make_file pics/Summer/June/skip.txt 30
  make_file pics/empty.jpg 0
  mg -CE pics.csv pics
  expect_rc 0
  expect_eq "$OUT" "Open CSV-file pics_4.csv with 4 lines for writing" "console"
  expect_file_eq pics_4.csv "$(printf '%s\n' \
    "a.jpg,10,$(crc_of pics/a.jpg),\\" \
    "empty.jpg,0,00000000,\\" \
    "b.jpg,20,$(crc_of pics/Summer/b.jpg),\\Summer\\" \
    "c.jpg,30,$(crc_of pics/Summer/June/c.jpg),\\Summer\\June\\")"
  # -CEa takes every file; without PATH the directory NAME is read.
  mg -CEa pics
  expect_file pics_5.csv
  # Read back as a collection, the E-CSV sorts into the same directories.
  mkdir in && cp pics/a.jpg pics/Summer/b.jpg pics/Summer/June/c.jpg in/
  cp pics_4.csv Album_4.csv
  printf 'Album\n' > c.cfg
  mg c.cfg in
  expect_rc 0
  expect_file Album/A.JPG
  expect_file Album/Summer/B.JPG
  expect_file Album/Summer/June/C.JPG
}

test_ecsv_fatal_ends() {
  mg -CE x.csv nowhere
  expect_rc 1
  expect_eq "$(tail -n 1 <<<"$OUT")" "ERROR: Nothing found in directory nowhere"
  make_file pics/a.jpg 10
  chmod 000 pics/a.jpg
  mg_unprivileged -CE x.csv pics
  chmod 644 pics/a.jpg
  expect_rc 1
  expect_eq "$(tail -n 1 <<<"$OUT")" "ERROR: aborting"
  expect_no_file x_1.csv
  mg -sSunset -C x.csv pics
  expect_rc 1
  expect_eq "$(tail -n 1 <<<"$OUT")" "ERROR: switches -s and -C are not allowed together"
}

run_tests
