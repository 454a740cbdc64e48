#!/bin/bash
# The report run end to end: collection reports in both layouts, the
# summary on the console, in the log and in summary.txt, havelists written
# and read back, missing exports, -dC moves, and the handling of reports
# that already exist (-rf, -rn, -rE).
source "$(dirname "$0")/lib.sh"

# Sunset: three pictures; SUN1 lies in Sunset/, SUN2 in src/, SUN3 is
# missing, and Sunset/ holds one extra file.
write_sunset() {
  make_file pics/a.jpg 1000
  make_file pics/b.jpg 2000
  make_file pics/c.jpg 3000
  CRC_A=$(crc_of pics/a.jpg)
  CRC_B=$(crc_of pics/b.jpg)
  CRC_C=$(crc_of pics/c.jpg)
  printf 'sun1.jpg,1000,%s,First one\nsun2.jpg,2000,%s,Second, with comma\nsun3.jpg,3000,%s\n' \
    "$CRC_A" "$CRC_B" "$CRC_C" > Sunset_3.csv
  printf 'Sunset\n' > collections.cfg
  mkdir -p Sunset src
  cp pics/a.jpg Sunset/SUN1.JPG
  cp pics/b.jpg src/x.jpg
  make_file Sunset/extra.jpg 10
}

# The header of a report: start time from the log, stamp of the CSV.
report_header() {  # report_header COLLECTION CSV
  printf 'Marigold 1.81 Collection Manager Report\n%s\nCollection: %s\nCSV file:   %s    %s\n' \
    "$(sed -n 2p marigold.log)" "$PWD/$1" "$2" "$(date -r "$2" '+%-d.%-m.%Y %-H:%-M')"
}

SUNSET_SECTIONS='
Files in Collection:
SUN1          1000      First one
SUN2          2000      Second, with comma

Files missing:
SUN3          3000

Extra files:
extra.jpg        10

Summary Information
-------------------
Files in Database:  3  (6 k)

Correct:       2   ( 66.7%)   (      3 k)
Incorrect:     0   (  0.0%)   (      0 k)
Missing:       1   ( 33.3%)   (      3 k)
Extra:         1              (      0 k)

Total of 3 kilobytes in 3 files.'

SUNSET_TABLE='Collection:TOTAL    OK   BAD  MISS EXT OK[%]  OK[k] MIS[k]
Complete:
Incomplete:
Sunset        3     2     0     1   1  66.7      3      3
Summary       3     2     0     1   1  66.7      0M     0M'

SUNSET_BLOCK='Summary Information
-------------------
Database:        1  collections  with      3 files (        6 k)
Active:          1  collections  with      3 files (        6 k)
Complete:        0  collections  with      0 files (        0 k)

Correct:         2  (        3 k) (66.7%)
Incorrect:       0  (        0 k) ( 0.0%)
Missing:         1  (        3 k) (33.3%)
Extra:           1  (        0 k)'

test_full_run_writes_report_summary_file_and_block() {
  write_sunset
  mg -ra -ro collections.cfg src
  expect_rc 0
  expect_file_eq Sunset.txt "$(report_header Sunset Sunset_3.csv)
$SUNSET_SECTIONS"
  expect_file_eq summary.txt "Marigold 1.81 Summary Report
$(sed -n 2p marigold.log)

$SUNSET_TABLE"
  expect_contains "$OUT" "Generating reports ...


$SUNSET_BLOCK"
  expect_not_contains "$OUT" "Incomplete:"
  local log; log=$(cat marigold.log)
  expect_contains "$log" "Write reportfile Sunset.txt
$SUNSET_TABLE


$SUNSET_BLOCK"
  expect_not_contains "$log" "Summary Report"
}

test_verbose_summary_shows_table_on_console_and_block_in_log_only() {
  write_sunset
  mg -raS collections.cfg src
  expect_rc 0
  expect_contains "$OUT" "Generating reports ...
Collection:TOTAL    OK   BAD  MISS EXT OK[%]  OK[k] MIS[k]
Sunset        3     2     0     1   1  66.7      3      3
Summary       3     2     0     1   1  66.7      0M     0M"
  expect_not_contains "$OUT" "Summary Information"
  expect_contains "$(cat marigold.log)" "$SUNSET_BLOCK"
}

test_ledgerwise_layout() {
  write_sunset
  mg -rM collections.cfg src
  expect_rc 0
  expect_file_eq Sunset.txt "$(report_header Sunset Sunset_3.csv)

Status        Filename      File Size      CRC-32       Description
------        --------      ---------     --------      -----------
OK            SUN1          1000      $(tr A-F a-f <<<"$CRC_A")      First one
OK            SUN2          2000      $(tr A-F a-f <<<"$CRC_B")      Second, with comma
Missing       SUN3          3000      $(tr A-F a-f <<<"$CRC_C")

Extra files:
extra.jpg        10

Summary Information
-------------------
Files in Database:  3  (6 k)

Correct:       2   ( 66.7%)   (      3 k)
Incorrect:     0   (  0.0%)   (      0 k)
Missing:       1   ( 33.3%)   (      3 k)
Extra:         1              (      0 k)

Total of 3 kilobytes in 3 files."
}

test_inactive_collection_without_directory_is_skipped_unless_rA() {
  write_sunset
  printf 'dawn1.jpg,500,0000ABCD\n' > Dawn_1.csv
  printf 'Dawn\nSunset\n' > collections.cfg
  mg -ra collections.cfg src
  expect_rc 0
  expect_no_file Dawn.txt
  expect_contains "$OUT" "Database:        2  collections  with      4 files (        6 k)
Active:          1  collections  with      3 files (        6 k)"
  expect_not_contains "$(cat marigold.log)" "Dawn      "

  mg -raA collections.cfg
  expect_rc 0
  expect_file Dawn.txt
  expect_contains "$(cat marigold.log)" "Incomplete:
Sunset        3     2     0     1   1  66.7      3      3
Inactive:
Dawn          1     0     0     1   0   0.0      0      0
Summary"
}

test_havelists_written_and_read_back() {
  write_sunset
  mg -rH collections.cfg src
  expect_rc 0
  local start; start=$(sed -n 2p marigold.log)
  expect_file_eq have.txt "# Marigold 1.81 automatically generated list of files in collection
# $start


# Sunset
SUN1,    1000, $(tr A-F a-f <<<"$CRC_A")
SUN2,    2000, $(tr A-F a-f <<<"$CRC_B")"
  mg -rHbs collections.cfg
  expect_rc 0
  expect_file have.bin
  mv have.txt elsewhere.txt
  rm Sunset/*.JPG

  # Without the pictures on disk the lists still mark them present.
  local list
  for list in elsewhere.txt have.bin; do
    mg -ra "-h$list" collections.cfg
    expect_rc 0
    expect_contains "$OUT" "$list ...
found 2   new 2"
    expect_contains "$(cat Sunset.txt)" "
Files in Collection:
SUN1          1000      First one
SUN2          2000      Second, with comma
"
  done
  expect_contains "$(cat marigold.log)" "  HD[k] Location of pics
Complete:
Incomplete:
Sunset        3     2     0     1   1  66.7      3      3      0 HD HAVE"
}

test_text_havelist_converted_to_binary() {
  write_sunset
  mkdir lists
  printf '# mine\nSUN1, 1000, %s\njunk\n3000 %s\n' "$CRC_A" "$CRC_C" > lists/mine.txt
  mg -ra -hb -hlists/mine.txt collections.cfg
  expect_rc 0
  expect_contains "$OUT" "lists/mine.txt to binary havelist "
  expect_contains "$OUT" "lists/mine.txt line 3"
  expect_contains "$OUT" "found 2   new 1"
  expect_file lists/mine.bin
  # Header, zero byte, two records of 8 bytes, end record.
  expect_eq "$(wc -c < lists/mine.bin)" 56
  mg -ra -hlists/mine.bin collections.cfg
  expect_contains "$OUT" "found 2   new 1"
  expect_contains "$(cat Sunset.txt)" "Files in Collection:
SUN1          1000      First one
SUN3          3000
"
}

test_truncated_binary_havelist_ends_cleanly() {
  write_sunset
  mg -rHb collections.cfg src
  expect_rc 0
  # Cut into the second record: only the first one counts.
  head -c $((32 + 8 + 5)) have.bin > cut.bin
  rm Sunset/*.JPG
  mg -ra -hcut.bin collections.cfg
  expect_rc 0
  expect_contains "$OUT" "found 1   new 1"
}

test_missing_exports_and_reading_missing_csv_back() {
  write_sunset
  mkdir reports
  mg -ra -rx -rX -dr"$PWD/reports" collections.cfg src
  expect_rc 0
  expect_file_eq reports/missing.csv "SUN3.JPG,3000,$CRC_C,\\Sunset\\"
  expect_file_eq reports/missing_Sunset_1.csv "SUN3.JPG,3000,$CRC_C,MISSING"
  expect_contains "$OUT" "Writing $PWD/reports/missing.csv"

  # The export is an E-CSV: its pictures sort into a folder per collection.
  mkdir again && cd again || return
  cp ../reports/missing.csv Wanted_1.csv
  printf 'Wanted\n' > wanted.cfg
  mkdir in && cp ../pics/c.jpg in/c.jpg
  mg wanted.cfg in
  expect_rc 0
  expect_file Wanted/Sunset/SUN3.JPG
  cmp -s Wanted/Sunset/SUN3.JPG ../pics/c.jpg || fail "sorted copy differs"
}

# Sizes of 2^31 bytes and more print unsigned in the report, the exports
# and the log; a name with a comma survives missing.csv, and one that
# begins with '#' survives have.txt.  The large files are sparse.
test_large_sizes_and_awkward_names_survive_the_files() {
  make_file pics/a.jpg 1000
  make_file pics/c.jpg 3000
  local crc_a crc_c
  crc_a=$(crc_of pics/a.jpg)
  crc_c=$(crc_of pics/c.jpg)
  printf '#1.jpg,1000,%s,Hash\n"A,B.jpg",3000,%s,\nbig.jpg,3000000000,DEADBEEF,\n' \
    "$crc_a" "$crc_c" > Sunset_3.csv
  printf 'Sunset\n' > collections.cfg
  mkdir Sunset src
  cp pics/a.jpg 'Sunset/#1.JPG'
  truncate -s 3000000001 Sunset/huge.jpg
  truncate -s 3000000002 src/other.jpg
  mg -ra -rx collections.cfg src
  expect_rc 0
  expect_contains "$(cat Sunset.txt)" "
Files missing:
A,B          3000
BIG      3000000000

Extra files:
huge.jpg  3000000001
"
  expect_contains "$(cat marigold.log)" "Checking File $PWD/Sunset/huge.jpg 3000000001  EXTRA FILE"
  expect_contains "$(cat marigold.log)" "Checking File $PWD/src/other.jpg  3000000002  not in table"
  expect_file_eq missing.csv "\"A,B.JPG\",3000,$crc_c,\\Sunset\\
BIG.JPG,3000000000,DEADBEEF,\\Sunset\\"

  mg -rH collections.cfg
  expect_rc 0
  expect_contains "$(cat have.txt)" "
# Sunset
\"#1\",    1000, $(tr A-F a-f <<<"$crc_a")"
  mv have.txt elsewhere.txt
  rm 'Sunset/#1.JPG'
  mg -ra -helsewhere.txt collections.cfg
  expect_rc 0
  expect_contains "$OUT" "found 1   new 1"
  expect_contains "$(cat Sunset.txt)" "
Files in Collection:
#1           1000      Hash
"

  # The export read back as a CSV keeps both entries.
  mkdir again && cd again || return
  cp ../missing.csv Wanted_2.csv
  printf 'Wanted\n' > wanted.cfg
  mkdir in && cp ../pics/c.jpg in/c.jpg
  mg wanted.cfg in
  expect_rc 0
  expect_contains "$OUT" "Total Pics: 2"
  expect_not_contains "$(cat marigold.log)" "no filesize"
  cmp -s Wanted/Sunset/A,B.JPG ../pics/c.jpg || fail "A,B.JPG not sorted from the export"
}

test_used_and_completed_csvs_move_into_dC_directories() {
  write_sunset
  printf 'dawn1.jpg,500,0000ABCD\n' > Dawn_1.csv
  mkdir Dawn
  make_file Dawn/DAWN1.JPG 500
  printf 'Dawn\nSunset\n' > collections.cfg
  mg -ra "-dc$PWD" "-dC$PWD/csv/used" "-dC$PWD/csv/done" collections.cfg src
  expect_rc 0
  expect_file csv/used/Sunset_3.csv
  expect_file csv/done/Dawn_1.csv
  expect_no_file Sunset_3.csv
  expect_contains "$(cat marigold.log)" "Move used CSV $PWD/Sunset_3.csv to $PWD/csv/used/Sunset_3.csv"

  # Completed later: from the used directory to the done one; Dawn stays.
  cp pics/c.jpg src/y.jpg
  mg -ra "-dC$PWD/csv/used" "-dC$PWD/csv/done" collections.cfg src
  expect_rc 0
  expect_file csv/done/Sunset_3.csv
  expect_no_file csv/used/Sunset_3.csv
  expect_not_contains "$(cat marigold.log)" "Move completed CSV $PWD/csv/done/Dawn_1.csv"
}

test_freshen_rewrites_only_changed_reports() {
  write_sunset
  mg -ra collections.cfg
  expect_rc 0
  echo "kept" > Sunset.txt
  # Nothing copied and the report is newer than the CSV: it stays.
  mg -raf collections.cfg
  expect_rc 0
  expect_file_eq Sunset.txt "kept"
  # An older report is replaced.
  touch -d '2001-01-01' Sunset.txt
  mg -raf collections.cfg
  expect_contains "$(cat Sunset.txt)" "Files in Collection:"
  # Freshen-only mode: only the collection that received pictures.
  echo "kept" > Sunset.txt
  mg -rrfa collections.cfg
  expect_file_eq Sunset.txt "kept"
  mg -rrfa collections.cfg src
  expect_rc 0
  expect_contains "$(cat Sunset.txt)" "SUN2          2000"
}

test_numbered_and_empty_reports() {
  write_sunset
  echo "stale" > Sunset_2-3.txt
  echo "older" > Sunset_1-3.txt
  mg -ran collections.cfg src
  expect_rc 0
  expect_no_file Sunset.txt
  expect_contains "$(cat Sunset_2-3.txt)" "Files missing:
SUN3          3000"
  expect_file_eq Sunset_1-3.txt "older"
  expect_contains "$(cat marigold.log)" "Write reportfile Sunset_2-3.txt"

  # Complete and only missing files asked for: no content.
  cp pics/c.jpg Sunset/SUN3.JPG
  rm Sunset/extra.jpg
  echo "old" > Sunset.txt
  mg -rm collections.cfg
  expect_file_eq Sunset.txt "old"
  mg -rmsE collections.cfg
  expect_no_file Sunset.txt
}

test_descript_ion_lists_present_pictures() {
  write_sunset
  mg -rd collections.cfg src
  expect_rc 0
  expect_file_eq Sunset/descript.ion "SUN1.JPG First one
SUN2.JPG Second, with comma"
  expect_no_file Sunset.txt
}

run_tests
