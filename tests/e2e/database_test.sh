#!/bin/bash
# Loading the collection database: config file, CSV files, index and the
# tidying of CSV directories, through the real program.
source "$(dirname "$0")/lib.sh" "$@"

# csv FILE LINES [FIRST]: a CSV of LINES pictures p<FIRST>.jpg ... with
# sizes 1000+i and CRCs 0000<1000+i>.
csv() {
  local file=$1 lines=$2 first=${3:-1} i
  mkdir -p "$(dirname "$file")"
  : > "$file"
  for ((i = first; i < first + lines; i++)); do
    echo "p$i.jpg,$((1000 + i)),0000$((1000 + i)),picture $i" >> "$file"
  done
}

test_load_output_is_exact() {
  csv Sunset_2.csv 2
  printf 'a.gif,5,1,"Nice, picture"\nb.jpg,7\nc.jpg,0\n' > Beach_3.csv
  printf '# my collections\n-dppics\nSunset\nBeach -rnone.txt\n' > my.cfg
  mg my.cfg
  expect_rc 0
  expect_eq "$OUT" "Configfile my.cfg contains 2 collections
Reading CSV-Files...
Total Pics: 4
Sorting images...
Hashtable for size...
Hashtable for name...
Index done
Sorting images finished
Nothing to do !"
  local log
  log=$(cat marigold.log)
  expect_contains "$log" " -dppics

"
  # Only in the log without -v.
  expect_contains "$log" "no filesize in Beach_3.csv line 3 - entry ignored
"
  expect_contains "$log" "CSV-File   0      D Lines    2  \"Beach\"  \"Beach_3.csv\"   Path \"$PWD/pics/Beach\"   Report \"none.txt\"
CSV-File   1  CRC D Lines    2  \"Sunset\"  \"Sunset_2.csv\"   Path \"$PWD/pics/Sunset\"   Report \"Sunset.txt\"
Total Pics: 4
File extensions in collections: .jpg .gif
"
}

test_debug_statistics() {
  csv Sunset_2.csv 2
  echo Sunset > my.cfg
  mg -D my.cfg
  expect_rc 0
  expect_contains "$OUT" "Hashtable for size...
Hashsizeskip: max 0  avg 0.00
Average hash search: "
  expect_contains "$OUT" "Hashtable for name...
Hashnameskip: max "
}

test_csv_names_cannot_leave_the_target() {
  make_file src/pic.jpg 3000
  local crc
  crc=$(crc_of src/pic.jpg)
  printf 'a.jpg,3000,%s,\\..\\..\\escape\\\nb.jpg,3000,%s,\\good\\\n../c.jpg,3000,%s\nd\\e.jpg,3000,%s\n..,3000,%s\n' \
    "$crc" "$crc" "$crc" "$crc" "$crc" > Sunset_1.csv
  printf -- '-dpcoll\nSunset\n' > my.cfg
  mg my.cfg src
  expect_rc 0
  expect_contains "$OUT" "illegal file name in Sunset_1.csv line 1 - entry ignored
illegal file name in Sunset_1.csv line 3 - entry ignored
illegal file name in Sunset_1.csv line 4 - entry ignored
illegal file name in Sunset_1.csv line 5 - entry ignored
Total Pics: 1"
  expect_file coll/Sunset/good/B.JPG
  expect_eq "$(cd coll && find . | sort | tr '\n' ' ')" ". ./Sunset ./Sunset/good ./Sunset/good/B.JPG "
  expect_no_file escape
  expect_no_file ../escape
  expect_no_file c.jpg
}

test_fatal_conditions() {
  mkdir empty
  echo Sunset > empty/my.cfg
  mg empty/my.cfg
  expect_rc 1
  expect_contains "$OUT" "ERROR: No CSVs found"

  mg missing.cfg
  expect_rc 1
  expect_contains "$OUT" "ERROR: Cannot open configfile missing.cfg"

  csv Sunset_2.csv 2
  printf 'Sunset_2.csv\n' > old.cfg
  mg old.cfg
  expect_rc 1
  expect_contains "$OUT" "ERROR: The configfile old.cfg is of old style
(CSV filenames instead of collection names)"
  expect_contains "$(cat marigold.log)" "ERROR: The configfile old.cfg is of old style"

  printf 'Sunset -q\n' > bad.cfg
  mg bad.cfg
  expect_rc 1
  expect_contains "$OUT" "ERROR: unknown switch -q in config file behind entry Sunset"

  printf 'Sunset\n-m\n' > bad.cfg
  mg bad.cfg
  expect_rc 1
  expect_contains "$OUT" "ERROR: switch -m is not allowed among the collections"

  mkdir blank
  printf '\n\nx.jpg,0\n' > blank/Sunset_1.csv
  echo Sunset > blank/my.cfg
  mg blank/my.cfg
  expect_rc 1
  expect_contains "$OUT" "ERROR: No pictures found in CSV-Files"
}

test_duplicates_are_reported_or_tidied() {
  mkdir csv
  printf 'a.jpg,1,1\nb.jpg,2,2,a long description here\n' > csv/Sunset_98.csv
  printf 'a.jpg,1,1\n' > csv/Sunset_112.csv
  printf 'a.jpg,1,1\nb.jpg,2,2\n' > csv/Beach_4.csv
  printf 'a.jpg,1,1\n' > csv/Beach-4.csv
  printf -- '-dccsv\nSunset\nBeach\n' > my.cfg
  mg my.cfg
  expect_rc 0
  expect_contains "$OUT" "Warning: using Sunset_112.csv which is smaller (10) than Sunset_98.csv (44)"
  expect_contains "$OUT" "Ignore duplicate CSV Beach-4.csv"
  expect_file csv/Beach-4.csv
  expect_file csv/Sunset_98.csv

  mg -K my.cfg
  expect_rc 0
  expect_contains "$OUT" "Deleting duplicate CSV Beach-4.csv"
  expect_no_file csv/Beach-4.csv
  expect_file MarigoldWaste/Beach-4.csv
  expect_no_file csv/Sunset_98.csv
  expect_file csv/old_comment/Sunset_98.csv
}

test_renames_with_K_and_Kr() {
  printf 'a.jpg,1,1\n\nb.jpg,2,2\n' > Beach.csv
  csv sunset-3.csv 3
  printf 'Beach\nSunset\n' > my.cfg
  mg -Kr -v my.cfg
  expect_rc 0
  expect_contains "$OUT" "Rename Beach.csv to Beach_2.csv"
  expect_contains "$OUT" "rename sunset-3.csv to Sunset_3.csv"
  expect_eq "$(ls *.csv | tr '\n' ' ')" "Beach_2.csv Sunset_3.csv "
  # A second run finds everything in order and renames nothing.
  mg -Kr -v my.cfg
  expect_not_contains "$OUT" "ename"
}

test_wildcards_alternatives_and_singles() {
  csv Sunset_1.csv 1
  csv Sunrise_2.csv 1 10
  csv Blue_Sky_5.csv 1 20
  csv Bluesky2_7.csv 1 30
  printf '"Blue Sky" Bluesky2\nsun*\n*\n' > my.cfg
  mg -xu my.cfg
  expect_rc 0
  expect_contains "$OUT" "Configfile my.cfg contains 3 collections"
  expect_contains "$OUT" "Ignore duplicate CSV Blue_Sky_5.csv"
  local log
  log=$(cat marigold.log)
  expect_contains "$log" "\"Blue Sky\"  \"Bluesky2_7.csv\""
  expect_contains "$log" "\"Sunrise\"  \"Sunrise_2.csv\""
  expect_contains "$log" "If you want to get rid of the Wildcards just copy the following to your config file:

Blue_Sky
Bluesky2
Sunrise
Sunset
"
  # -s names replace the body; no config file is needed.
  mg -sSunset
  expect_rc 0
  expect_contains "$OUT" "Processing collections Sunset 
Configfile  contains 1 collections"
}

# A switch line ends at white space, so a directory with a blank cannot
# stand there (the rest becomes a collection); the ways around that the
# manual page gives: the switch on the command line as one word, a quoted
# -dp line among the collections, a quoted -p field.
test_directories_with_blanks_in_the_config_file() {
  make_pic in/a.jpg 3000
  make_pic in/b.jpg 4000
  csv_line a.jpg in/a.jpg > Sunset_1.csv
  csv_line b.jpg in/b.jpg > Lakes_1.csv
  printf -- '-u -dp%s/my pictures\nSunset\n' "$PWD" > head.cfg
  mg head.cfg in
  expect_line "$OUT" "No CSV file found for collection pictures"
  expect_file "my/Sunset/a.jpg"
  rm -rf my
  printf -- '-u\nSunset\n' > plain.cfg
  mg "-dp$PWD/my pictures" plain.cfg in
  expect_rc 0
  expect_same in/a.jpg "my pictures/Sunset/a.jpg"
  printf -- '-u\n"-dp%s/my pictures"\nSunset\nLakes "-p%s/lake pictures"\n' "$PWD" "$PWD" > quoted.cfg
  rm -rf "my pictures"
  mg quoted.cfg in
  expect_rc 0
  expect_same in/a.jpg "my pictures/Sunset/a.jpg"
  expect_same in/b.jpg "lake pictures/b.jpg"
}

# There is no "--": a config file whose name begins with "-" is named as
# ./-name, as the manual page says.
test_config_file_named_like_a_switch() {
  make_pic in/a.jpg 3000
  csv_line a.jpg in/a.jpg > Sunset_1.csv
  printf -- '-u\nSunset\n' > -odd.cfg
  mg ./-odd.cfg in
  expect_rc 0
  expect_contains "$OUT" "Configfile ./-odd.cfg contains 1 collections"
  expect_same in/a.jpg Sunset/a.jpg
}

test_junk_input_never_crashes() {
  local i
  for i in 1 2 3 4 5 6; do
    rm -rf run && mkdir run
    # Binary junk with zero bytes, CR-only line ends, a very long line and
    # no line end at the end.
    head -c 20000 /dev/urandom > run/junk.bin
    {
      printf 'a.jpg,5,1\rb.jpg,6,2\r'
      head -c 300000 /dev/zero | tr '\0' 'x'
      printf ',7,3\n'
      cat run/junk.bin
      printf 'c.jpg,8'
    } > run/Sunset_1.csv
    { printf 'Sunset\n'; head -c 4000 run/junk.bin | tr -d '\055\057'; } > run/my.cfg
    mg run/my.cfg
    case $RC in 0|1) ;; *) fail "exit code $RC on junk input" ;; esac
    # The lines before the junk always load.
    if [ "$RC" = 0 ]; then expect_contains "$(cat marigold.log)" "Lines "; fi
  done
}

run_tests
