#!/bin/bash
# Publishing end to end: the web page from its template with the CSV zips
# and the requests zip (-rT, -rTv), the News Agent filters (-rN) and the
# News postings check (-rL).
source "$(dirname "$0")/lib.sh"

# Lakes is complete, Sunset has one of three, "My Coll" one of two, and the
# collection from the CSV "<b>&Co_1.csv" has none; "*" takes every CSV of
# csv/ (missing.csv is written beside the config, where no CSV is looked
# for).
write_collections() {
  for p in l1 l2 s1 s2 s3 c1 m1 m2; do make_file "pics/$p" $((1000 + RANDOM % 500)); done
  mkdir csv
  { csv_line lake1.jpg pics/l1; csv_line lake2.jpg pics/l2; } > csv/Lakes_2.csv
  { csv_line Sun_One.jpg pics/s1; csv_line Sun_Two.jpg pics/s2; csv_line "Sun Three.jpg" pics/s3; } \
    > csv/Sunset_3.csv
  csv_line x1.jpg pics/c1 > 'csv/<b>&Co_1.csv'
  { csv_line my1.jpg pics/m1; csv_line my2.jpg pics/m2; } > 'csv/My Coll_2.csv'
  mkdir -p Lakes Sunset 'My Coll'
  cp pics/l1 Lakes/LAKE1.JPG
  cp pics/l2 Lakes/LAKE2.JPG
  cp pics/s1 Sunset/SUN_ONE.JPG
  cp pics/m1 'My Coll/MY1.JPG'
  printf '*\n' > collections.cfg
}

# zip_names ZIP: the names in ZIP, sorted, one line.
zip_names() {
  unzip -Z1 "$1" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'
}

start_time() { sed -n 2p marigold.log; }

ROW_LAKES='<TR><TD><A HREF="M_Lakes_2.zip">Lakes</A></TD><TD><CENTER>2</CENTER></TD></TR>'
ROW_CO='<TR><TD><A HREF="M__b__Co_1.zip">&lt;b&gt;&amp;Co</A></TD><TD><CENTER>1</CENTER></TD><TD><CENTER>1</A></CENTER></TD></TR>'
ROW_MY='<TR><TD><A HREF="M_My_Coll_2.zip">My Coll</A></TD><TD><CENTER>2</CENTER></TD><TD><CENTER><A HREF="My_Coll.txt">1</A></CENTER></TD></TR>'
ROW_SUNSET='<TR><TD><A HREF="M_Sunset_3.zip">Sunset</A></TD><TD><CENTER>3</CENTER></TD><TD><CENTER><A HREF="Sunset.txt">2</A></CENTER></TD></TR>'

test_page_csv_zips_and_requests_zip() {
  write_collections
  # Near-markers are copied; the last marker has no line feed.
  printf '<html>\nCHANGE-DATE\n<table>\nCOMPLETE-TABLE\n</table>\nCOMPLETE-TABLE \n<table>\nINCOMPLETE-TABLE\n</table>\nINCOMPLETE-TABLE' \
    > trade_tp.html
  printf 'old' > requests.zip
  mg -ra -rT -rx "-dc$PWD/csv/" collections.cfg
  expect_rc 0
  expect_file_eq trade.html "<html>
$(start_time)
<table>
$ROW_LAKES
</table>
COMPLETE-TABLE 
<table>
$ROW_CO
$ROW_MY
$ROW_SUNSET
</table>
INCOMPLETE-TABLE"
  expect_contains "$OUT" 'Missing Report: My_Coll.txt'
  expect_not_contains "$OUT" 'Missing Report: Sunset.txt'
  expect_eq "$(zip_names M_Lakes_2.zip)" 'Lakes_2.csv'
  expect_eq "$(zip_names M__b__Co_1.zip)" '<b>&Co_1.csv'
  expect_eq "$(zip_names M_Sunset_3.zip)" 'Sunset_3.csv'
  expect_eq "$(zip_names requests.zip)" 'Lakes.txt My Coll.txt Sunset.txt missing.csv'
  expect_contains "$(cat marigold.log)" "Creating Zip M_Lakes_2.zip
zip -9 -j M_Lakes_2.zip $PWD/csv/Lakes_2.csv
"
  expect_contains "$(cat marigold.log)" 'Writing requests.zip
zip -9 -j -q requests.zip Lakes.txt My Coll.txt Sunset.txt missing.csv
'
  expect_eq "$(ls -A | grep -c '^\.')" 0 "temporaries left"

  # Again, with -rTv and a text file more: no CSV zip is made anew, the
  # requests zip is, and no number is linked.
  printf 'kept' > M_Lakes_2.zip
  printf 'notes' > NOTES.TXT
  mg -ra -rTv -rx "-dc$PWD/csv/" collections.cfg
  expect_rc 0
  expect_not_contains "$OUT" 'Creating Zip'
  expect_not_contains "$OUT" 'Missing Report'
  expect_file_eq M_Lakes_2.zip 'kept'
  expect_eq "$(zip_names requests.zip)" 'Lakes.txt My Coll.txt NOTES.TXT Sunset.txt missing.csv'
  expect_contains "$(cat trade.html)" '<TD><CENTER>3</CENTER></TD><TD><CENTER>2</A></CENTER></TD></TR>'
}

# percent_decoded TEXT: TEXT with every %XX as its byte.
percent_decoded() {
  printf '%b' "${1//%/\\x}"
}

# Names from other people's CSV files: accents composed and decomposed,
# quotes, '&' and '#'.  Every zip the page links is there; a report link
# resolves when the name stays as it is under cleaning.
test_every_zip_link_resolves() {
  local names=("Côte d'Azur" "$(printf 'Cafe\xcc\x81 Noir')" 'Say "Cheese"' 'Tom & Jerry'
    'Best #1' 'Plain' 'Lakes') i=0 n
  mkdir csv
  for n in "${names[@]}"; do
    i=$((i + 1))
    make_file "pics/a$i" $((1000 + i))
    make_file "pics/b$i" $((2000 + i))
    { csv_line "x$i.jpg" "pics/a$i"; csv_line "y$i.jpg" "pics/b$i"; } > "csv/${n}_2.csv"
    mkdir -p "$n"
    # Lakes is complete, the others have one picture of two.
    cp "pics/a$i" "$n/X$i.JPG"
  done
  cp pics/b7 Lakes/Y7.JPG
  printf '*\n' > collections.cfg
  printf '<A HREF="requests.zip">all reports</A>\nCOMPLETE-TABLE\nINCOMPLETE-TABLE\n' > trade_tp.html
  mg -ra -rT -rx "-dc$PWD/csv/" collections.cfg
  expect_rc 0
  local href zips=0
  while read -r href; do
    href=$(percent_decoded "$href")
    case "$href" in
      *.zip) zips=$((zips + 1)); [ -f "$href" ] || fail "the page links $href, which is not there" ;;
      *) [ -f "$href" ] || expect_line "$OUT" "Missing Report: $href" ;;
    esac
  done < <(grep -o 'HREF="[^"]*"' trade.html | sed 's/^HREF="//; s/"$//')
  expect_eq "$zips" 8 "zip links"
  expect_eq "$(zip_names M_C_te_d_Azur_2.zip)" "Côte d'Azur_2.csv"
  expect_eq "$(zip_names M_Cafe__Noir_2.zip)" "$(printf 'Cafe\xcc\x81 Noir_2.csv')"
  expect_eq "$(zip_names M_Tom___Jerry_2.zip)" 'Tom & Jerry_2.csv'
  # Only the cleaned report names of changed names link nowhere.
  expect_contains "$(cat trade.html)" '<A HREF="C_te_d_Azur.txt">1</A>'
  expect_contains "$(cat trade.html)" '<A HREF="Plain.txt">1</A>'
  expect_file Plain.txt
  expect_eq "$(grep -c 'Missing Report' <<<"$OUT")" 5 "missing reports"
  expect_not_contains "$(cat trade.html)" '%00'
  # zip's own words go to the log only.
  expect_not_contains "$OUT" 'adding:'
  expect_contains "$(cat marigold.log)" "Creating Zip M_Plain_2.zip
zip -9 -j M_Plain_2.zip $PWD/csv/Plain_2.csv
  adding: Plain_2.csv ("
}

test_missing_template_ends_the_run() {
  write_collections
  mg -ra -rT "-dc$PWD/csv/" collections.cfg
  expect_rc 1
  expect_contains "$OUT" "Can't open trade_tp.html for reading: No such file or directory"
  expect_no_file trade.html
}

# A template that is no page (a device, a named pipe, a directory, or
# larger than 16 MB) ends the run before anything is written.  The run is
# bounded in time and in what it may write, whatever it does.
test_a_template_that_is_no_page_ends_the_run() {
  write_collections
  mkfifo fifo
  mkdir dir
  truncate -s 17M large
  head -c $((16 << 20)) /dev/zero > largest
  local target why
  while IFS='|' read -r target why; do
    CURRENT_TEST="${FUNCNAME[0]} ($target)"
    rm -rf trade_tp.html trade.html M_*.zip requests.zip
    ln -s "$target" trade_tp.html
    OUT=$(timeout 60 bash -c 'trap "" XFSZ; ulimit -f 65536; exec "$0" "$@"' \
      "$MARIGOLD" -ra -rT "-dc$PWD/csv/" collections.cfg 2>&1)
    RC=$?
    if [ -z "$why" ]; then
      # Exactly 16 MB is still a template.
      expect_rc 0
      expect_eq "$(stat -c %s trade.html)" $((16 << 20)) "size of the page"
      continue
    fi
    expect_rc 1
    expect_contains "$OUT" "ERROR: Can't open trade_tp.html for reading: $why"
    expect_no_file trade.html
    expect_no_file M_Lakes_2.zip
  done <<'EOF'
/dev/zero|not a regular file
fifo|not a regular file
dir|not a regular file
large|larger than 16 MB
largest|
EOF
}

test_news_filters_and_postings_check() {
  write_collections
  mkdir news
  printf 'old' > news/filterA_ALL_99_part02.txt
  printf '1,Sun Two.jpg,alt.pictures\r\n2,Sun_Two.jpg (1/2),alt\r\n3,Re: sun_two.JPG,alt\r\n4,sun_two.jpg,alt\r\nno comma\r\n5,My2.jpg - SunThree.jpg,x' \
    > list.txt
  mg -ra -rN -rL -dNnews/ "-dc$PWD/csv/" collections.cfg
  expect_rc 0
  expect_eq "$(ls news | tr '\n' ' ')" \
    'filterA_ALL_3.txt filterA_My Coll_1.txt filterA_Sunset_2.txt filterB_ALL_3.txt filterB_My Coll_1.txt filterB_Sunset_2.txt '
  # The collection of "<b>&Co_1.csv" was never seen: it takes part in the
  # postings check only, and its picture counts as skipped.
  # The CSV reader turns spaces to underscores and sorts the pictures.
  expect_file_eq news/filterA_ALL_3.txt "$(printf 'subject: ("MY2" or\n"Sun_Three" or\n"SUN_TWO")')"
  expect_file_eq news/filterB_Sunset_2.txt "$(printf 'subject: (("Sun_Three" and %s) or\n("SUN_TWO" and %s))' \
    "$(stat -c %s pics/s3)" "$(stat -c %s pics/s2)")"
  expect_contains "$OUT" 'Checking News postings in list.txt against 4 missing files...
    3     3 >sun two.jpg<
    6     1 >my2.jpg<
Writing filters for News Agent...'
  expect_file_eq getlist.txt "$(printf 'sun two.jpg - 3,Re: sun_two.JPG,alt\r\nmy2.jpg - 5,My2.jpg - SunThree.jpg,x')"
  expect_contains "$(cat marigold.log)" '   0  X1.JPG  x1.jpg
   1  MY2.JPG  my2.jpg
   2  Sun_Three.jpg  sun three.jpg
   3  SUN_TWO.JPG  sun two.jpg
  0  >x1.jpg<
'

  # Without a list the check ends the run.
  rm list.txt
  mg -ra -rL "-dc$PWD/csv/" collections.cfg
  expect_rc 1
  expect_contains "$OUT" "Can't open list.txt for reading: No such file or directory"
}


# zip takes options from ZIPOPT and ZIP in its environment; with -m there
# it would delete the catalogues and reports it packs.  Neither reaches it.
test_zip_options_of_the_environment_do_not_reach_zip() {
  write_collections
  printf '<html>\nCOMPLETE-TABLE\nINCOMPLETE-TABLE\n' > trade_tp.html
  local variable
  for variable in ZIPOPT ZIP; do
    rm -f ./*.zip
    export "$variable=-m"
    mg -ra -rT -rx "-dc$PWD/csv/" collections.cfg
    unset "$variable"
    expect_rc 0
    expect_eq "$(ls csv | tr '\n' '|')" "<b>&Co_1.csv|Lakes_2.csv|My Coll_2.csv|Sunset_3.csv|" \
      "catalogues with $variable=-m"
    expect_eq "$(zip_names M_Sunset_3.zip)" 'Sunset_3.csv' "CSV zip with $variable=-m"
    expect_eq "$(zip_names requests.zip)" 'Lakes.txt My Coll.txt Sunset.txt missing.csv' \
      "requests.zip with $variable=-m"
    for f in Lakes.txt "My Coll.txt" Sunset.txt missing.csv; do expect_file "$f"; done
    expect_no_file MarigoldWaste
  done
}

run_tests
