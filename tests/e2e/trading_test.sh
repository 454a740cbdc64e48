#!/bin/bash
# Trading end to end: a partner's file read, the ask, offer, missing and
# need lists, giving by copy (limits, orders, several partners, fake
# giving) and by zip (numbering, sizes, E-CSV paths, zip missing or
# failing), and what becomes of the partner's file.
source "$(dirname "$0")/lib.sh"

# make_collection NAME COUNT SIZE [STEP]: NAME_COUNT.csv with pictures
# p01.jpg.. of SIZE, SIZE+STEP.. bytes (descriptions "pic N"), their
# contents in pics/NAME/, and NAME in collections.cfg.  Nothing is placed
# in the target directory yet.
make_collection() {
  local name=$1 count=$2 size=$3 step=${4:-100} i file
  mkdir -p "pics/$name"
  : > "${name}_$count.csv"
  for i in $(seq 1 "$count"); do
    file=$(printf 'p%02d.jpg' "$i")
    make_file "pics/$name/$file" $((size + (i - 1) * step))
    printf '%s,%d,%s,pic %d\n' "$file" $((size + (i - 1) * step)) \
      "$(crc_of "pics/$name/$file")" "$i" >> "${name}_$count.csv"
  done
  printf '%s\n' "$name" >> collections.cfg
}

# have NAME N...: puts pictures N of NAME into its target directory.
have() {
  local name=$1 i
  shift
  mkdir -p "$name"
  for i in "$@"; do cp "pics/$name/$(printf 'p%02d.jpg' "$i")" "$name/"; done
}

# The messages of the trading part of the run.
trade_out() { sed -n '/^Nothing to do !$/,$p' <<<"$OUT" | tail -n +2; }

# list_head COLLECTION CSV HEADING: the head every trading list starts with.
list_head() {
  printf 'Marigold 1.81 automatically generated trading list\n%s\nCollection: %s\nCSV file:   %s\n\n%s\n' \
    "$(sed -n 2p marigold.log)" "$1" "$2" "$3"
}

test_report_gives_lists_copies_and_need_list() {
  make_collection Sunset 4 10000 10000
  have Sunset 1 2
  mkdir out
  # A report of this program: sections decide.
  cat > partner.txt <<'EOF'
Marigold 1.81 Collection Manager Report
Collection: /home/friend/Sunset
CSV file:   Sunset_4.csv    1.1.2020 10:00

Files in Collection:
P01           10000      pic 1
P03          30000      pic 3

Files missing:
P02          20000      pic 2
P04          40000      pic 4
EOF
  mg -ta -to -tm -tg -dtout/ collections.cfg partner.txt
  expect_rc 0
  expect_eq "$(trade_out)" "Do trading: $PWD/partner.txt
Identified collection: Sunset  (4 Pictures)
Trader has 2 files in collection and needs 2 files
1 files to ask for
1 files to offer
1 files missing
1 files copied
Report $PWD/partner.txt replaced by $PWD/out/need.txt
Making Directory MarigoldWaste/
1 pics given (20 k)"
  expect_file_eq out/ask.txt "$(list_head Sunset Sunset_4.csv "Please send me some of these files I'm missing:")

P03         30000      pic 3

1 files to ask for (29 k)"
  expect_file_eq out/offer.txt "$(list_head Sunset Sunset_4.csv "I can offer you these files I have:")

P02         20000      pic 2

1 files to offer (20 k)"
  expect_file_eq out/missing.txt "$(list_head Sunset Sunset_4.csv "Files missing in both collections:")

P04         40000      pic 4

1 files missing (39 k)"
  expect_file_eq out/need.txt "$(list_head Sunset Sunset_4.csv "My trading partner is missing:")

P04         40000      pic 4

1 files needed (39 k)"
  cmp -s out/P02.JPG pics/Sunset/p02.jpg || fail "P02 not given"
  expect_eq "$(ls out)" "$(printf 'P02.JPG\nask.txt\nmissing.txt\nneed.txt\noffer.txt')" "out/"
  expect_no_file partner.txt
  expect_file MarigoldWaste/partner.txt

  # The need list is a trading file: read back, the partner misses P04
  # and has the rest; there is nothing left to give.
  mg -to -tg -dtout/ collections.cfg out/need.txt
  expect_eq "$(trade_out)" "Do trading: $PWD/out/need.txt
Identified collection: Sunset  (4 Pictures)
Assuming pics not mentioned to be in collection
Trader has 3 files in collection and needs 1 files
0 files to offer
Nothing to offer - cannot give"
  expect_file out/need.txt
}

test_lists_into_a_missing_output_directory_are_fatal() {
  make_collection Sunset 2 10000
  have Sunset 1 2
  printf 'Files I have:\np02.jpg 10100\n' > partner.txt
  mg -to -tg -dtout/ collections.cfg partner.txt
  expect_rc 1
  expect_eq "$(tail -n 1 <<<"$OUT")" \
    "ERROR: Can't open $PWD/out/offer.txt for writing: No such file or directory"
  expect_no_file out
  expect_file partner.txt
  # For giving alone the directory is made.
  mg -tg -dtout/ collections.cfg partner.txt
  expect_rc 0
  expect_file out/P01.JPG
  expect_no_file partner.txt
}

# Two partners: per-collection directories and list names, and the give
# count that stops before the second partner.
test_several_partners_and_the_stop_flag() {
  make_collection Sun 3 10000
  make_collection Moon 3 20000
  have Sun 1 2 3
  have Moon 1 2 3
  mkdir out
  printf 'Files I have:\nP01 10000\n' > a_sun.txt
  printf 'Files I have:\nP01 20000\n' > b_moon.txt
  mg -ta -tg -dtout/ collections.cfg '*_*.txt'
  expect_rc 0
  # Everything given: no need lists, the partners' files are gone.
  expect_eq "$(find out -type f | sort)" "$(printf '%s\n' out/Moon/P02.JPG out/Moon/P03.JPG \
    out/Sun/P02.JPG out/Sun/P03.JPG)" "given files"
  expect_eq "$(trade_out)" "Do trading: $PWD/a_sun.txt
Identified collection: Sun  (3 Pictures)
Assuming pics not mentioned to be missing
Trader has 1 files in collection and needs 2 files
0 files to ask for
Making Directory $PWD/out/Sun/
2 files copied
Making Directory MarigoldWaste/
All files from report $PWD/a_sun.txt given, deleted
Do trading: $PWD/b_moon.txt
Identified collection: Moon  (3 Pictures)
Assuming pics not mentioned to be missing
Trader has 1 files in collection and needs 2 files
0 files to ask for
Making Directory $PWD/out/Moon/
2 files copied
All files from report $PWD/b_moon.txt given, deleted
4 pics given (60 k)"
  expect_eq "$(ls MarigoldWaste)" "$(printf 'a_sun.txt\nb_moon.txt')" "wastebasket"

  rm -rf out MarigoldWaste
  mkdir out
  printf 'Files I have:\nP01 10000\n' > a_sun.txt
  printf 'Files I have:\nP01 20000\n' > b_moon.txt
  mg -tg2 -dtout/ collections.cfg '*_*.txt'
  expect_not_contains "$OUT" "Do trading: $PWD/b_moon.txt"
  expect_eq "$(find out -type f | sort)" "$(printf '%s\n' out/Sun/P02.JPG out/Sun/P03.JPG)" \
    "given with -tg2"
  expect_file b_moon.txt
}

# The order of the "Copy" lines of a -v run, as picture names.
copy_order() { grep '^Copy ' <<<"$OUT" | sed 's|^Copy .*/\([^/]*\) to .*|\1|' | tr '\n' ' '; }

test_give_limits_and_orders() {
  make_collection Big 4 250000 1000
  have Big 1 2 3 4
  local c
  # -tgNR counts pictures up to 500, kilobytes above.
  for c in "-tg2|P01.JPG P02.JPG |2 pics given (501 k)" \
           "-tg500|P01.JPG P02.JPG P03.JPG P04.JPG |4 pics given (1006 k)" \
           "-tg600|P01.JPG P02.JPG P03.JPG |3 pics given (753 k)" \
           "-tg -tb|P04.JPG P03.JPG P02.JPG P01.JPG |4 pics given (1006 k)"; do
    rm -rf out
    printf 'Files missing:\nP01 250000\nP02 251000\nP03 252000\nP04 253000\n' > partner.txt
    mg -v ${c%%|*} -dtout/ collections.cfg partner.txt
    local rest=${c#*|}
    expect_eq "$(copy_order)" "${rest%%|*}" "order of ${c%%|*}"
    expect_eq "$(ls out | grep -c JPG)" "$(wc -w <<<"${rest%%|*}")" "pictures given by ${c%%|*}"
    expect_eq "$(tail -n 1 <<<"$OUT")" "${rest#*|}" "total of ${c%%|*}"
  done
  # At random: every picture exactly once.
  rm -rf out
  mg -v -tgr -tw -dtout/ collections.cfg big
  expect_eq "$(copy_order | tr ' ' '\n' | sort | tr '\n' ' ')" "P01.JPG P02.JPG P03.JPG P04.JPG " "random order"
}

test_fake_giving_touches_nothing() {
  make_collection Sunset 3 10000
  have Sunset 1 2 3
  printf 'Files I have:\nP01 10000\n' > partner.txt
  local f
  for f in -tf -tF; do
    mg -tg $f -dtout/ collections.cfg partner.txt
    expect_rc 0
    expect_eq "$(trade_out | tail -n 2)" "2 files copied
2 pics given (20 k)" "$f"
    expect_eq "$(ls)" "$(printf 'Sunset\nSunset_3.csv\ncollections.cfg\nmarigold.log\npartner.txt\npics')" "files after $f"
  done
}

test_zips_numbered_and_sized() {
  make_collection Sunset 7 10000
  have Sunset 1 2 3 4 5 6 7
  mkdir out
  touch out/give01.zip
  printf 'need these:\nP01 10000\nP02 10100\nP03 10200\nP04 10300\nP05 10400\nP06 10500\nP07 10600\n' > partner.txt
  mg -tz3 -tg -dtout/ collections.cfg partner.txt
  expect_rc 0
  expect_eq "$(trade_out)" "Do trading: $PWD/partner.txt
Identified collection: Sunset  (7 Pictures)
Assuming pics not mentioned to be in collection
Trader has 0 files in collection and needs 7 files
7 files packed into 4 Zips (Zip is still running)
Making Directory MarigoldWaste/
All files from report $PWD/partner.txt given, deleted
Zip finished
7 pics given (72 k)"
  expect_eq "$(unzip -Z1 out/give02.zip | tr '\n' ' ')" "P01.JPG P02.JPG P03.JPG " "give02.zip"
  expect_eq "$(unzip -Z1 out/give03.zip | tr '\n' ' ')" "P04.JPG P05.JPG P06.JPG " "give03.zip"
  expect_eq "$(unzip -Z1 out/give04.zip | tr '\n' ' ')" "P07.JPG " "give04.zip"
  unzip -p out/give02.zip P02.JPG | cmp -s - pics/Sunset/p02.jpg || fail "P02.JPG packed wrongly"
  local start
  start=$(sed -n 2p marigold.log)
  expect_file_eq zip.log "
Collection Sunset:
$PWD/out/give02.zip created by Marigold 1.81  $start
P01.JPG      10000
P02.JPG      10100
P03.JPG      10200

Collection Sunset:
$PWD/out/give03.zip created by Marigold 1.81  $start
P04.JPG      10300
P05.JPG      10400
P06.JPG      10500

Collection Sunset:
$PWD/out/give04.zip created by Marigold 1.81  $start
P07.JPG      10600"
  # The log is appended to by later runs.
  printf 'need these:\nP01 10000\n' > partner.txt
  mg -tz3 -tg -tZfor_you -dtout/ collections.cfg partner.txt
  expect_eq "$(unzip -Z1 out/for_you01.zip)" "P01.JPG" "for_you01.zip"
  expect_eq "$(grep -c created zip.log)" 4 "zips in zip.log"
}

# The zips in out/ and their pictures, as "name: P01.JPG P02.JPG |...".
zips_made() {
  local z
  for z in out/*.zip; do printf '%s: %s|' "${z#out/}" "$(unzip -Z1 "$z" | tr '\n' ' ')"; done
}

test_zips_of_kilobytes_and_named_after_the_collection() {
  make_collection Big 4 250000 1000
  have Big 1 2 3 4
  # -tzNR counts pictures below 500, kilobytes (rounded down) from 500 on:
  # 250000 + 251000 bytes are 489 k, with 252000 more 735 k.
  local c
  for c in "-tz499|give01.zip: P01.JPG P02.JPG P03.JPG P04.JPG |" \
           "-tz500|give01.zip: P01.JPG P02.JPG |give02.zip: P03.JPG P04.JPG |" \
           "-tz735|give01.zip: P01.JPG P02.JPG |give02.zip: P03.JPG P04.JPG |" \
           "-tz736|give01.zip: P01.JPG P02.JPG P03.JPG |give02.zip: P04.JPG |" \
           "-tGz600|Big01.zip: P01.JPG P02.JPG |Big02.zip: P03.JPG P04.JPG |"; do
    rm -rf out
    mkdir out
    mg -tg ${c%%|*} -tw -dtout/ collections.cfg big
    expect_rc 0
    expect_eq "$(zips_made)" "${c#*|}" "zips of ${c%%|*}"
  done
}

# An E-CSV is given in zips that keep the sub-directories, whether a
# picture lies in the target directory or in a -ds directory.
test_ecsv_zips_keep_sub_directories() {
  mkdir -p pics
  make_file pics/a.jpg 10000
  make_file pics/b.jpg 20000
  make_file pics/c.jpg 30000
  printf 'a.jpg,10000,%s,\\Set 1\\\nb.jpg,20000,%s,\\Set 2\\Deep\\\nc.jpg,30000,%s\n' \
    "$(crc_of pics/a.jpg)" "$(crc_of pics/b.jpg)" "$(crc_of pics/c.jpg)" > Deep_3.csv
  printf 'Deep\n' > collections.cfg
  mkdir -p Deep/Set_1 ds/Set_2/Deep
  cp pics/a.jpg Deep/Set_1/A.JPG
  cp pics/c.jpg Deep/C.JPG
  # B lies in a -ds directory; a havelist says the user has it.
  cp pics/b.jpg ds/Set_2/Deep/B.JPG
  printf '# Marigold 1.81 automatically generated list of files in collection\nB.JPG,20000,%s\n' \
    "$(crc_of pics/b.jpg)" > have.txt
  mg -hhave.txt -dsds/ -tw -tg -dtout/ collections.cfg deep
  expect_rc 0
  expect_eq "$(trade_out)" "Do trading: deep
Assuming pics not mentioned to be missing
Trader has 0 files in collection and needs 3 files
Switching to zip mode to handle E-CSV Deep
Making Directory $PWD/out/
3 files packed into 1 Zips (Zip is still running)
Zip finished
3 pics given (60 k)"
  expect_eq "$(unzip -Z1 out/give01.zip | sort | tr '\n' ' ')" "C.JPG Set_1/A.JPG Set_2/Deep/B.JPG " "stored names"
  expect_eq "$(ls -A out)" "give01.zip" "out/ after the zip"
  # -tw: nothing goes to the wastebasket.
  expect_no_file MarigoldWaste
}

test_zip_missing_or_failing_keeps_the_pictures_needed() {
  make_collection Sunset 2 10000
  have Sunset 1 2
  mkdir out bin
  printf 'Files missing:\nP01 10000\nP02 10100\n' > partner.txt
  OUT=$(PATH=/nonexistent "$MARIGOLD" -tz -tg -dtout/ collections.cfg partner.txt 2>&1)
  RC=$?
  expect_rc 0
  expect_eq "$(trade_out)" "Do trading: $PWD/partner.txt
Identified collection: Sunset  (2 Pictures)
Assuming pics not mentioned to be in collection
Trader has 0 files in collection and needs 2 files
Can't start zip
No such file or directory
0 files packed into 1 Zips (Zip is still running)
Report $PWD/partner.txt replaced by $PWD/out/need.txt"
  expect_eq "$(grep -c '^P0' out/need.txt)" 2 "pictures still needed"
  expect_file partner.txt
  expect_no_file out/give01.zip

  # A zip that ends at once without reading its input and fails.
  rm out/need.txt
  printf '#!/bin/sh\nexit 5\n' > bin/zip
  chmod +x bin/zip
  OUT=$(PATH="$PWD/bin:$PATH" "$MARIGOLD" -tz -tg -dtout/ collections.cfg partner.txt 2>&1)
  RC=$?
  expect_rc 0
  expect_contains "$(trade_out)" "2 files packed into 1 Zips (Zip is still running)
Error: Zip returned status 5
Report $PWD/partner.txt replaced by $PWD/out/need.txt"
  expect_not_contains "$OUT" "pics given"
  expect_eq "$(grep -c '^P0' out/need.txt)" 2 "pictures still needed"
  expect_file partner.txt
}

# Everything given, but the partner's file cannot be deleted (it is
# immutable): it stays, and the run says so.  A zip log that cannot be
# opened ends the run before anything is packed.
test_a_partners_file_that_cannot_go_and_a_zip_log_that_cannot_open() {
  make_collection Sunset 2 10000
  have Sunset 1 2
  printf 'Files missing:\nP01 10000\n' > partner.txt
  if chattr +i partner.txt 2>/dev/null; then
    mg -tg -dtout/ collections.cfg partner.txt
    chattr -i partner.txt
    expect_rc 0
    expect_contains "$(trade_out)" "1 files copied
Making Directory MarigoldWaste/
All files from report $PWD/partner.txt given
Error deleting $PWD/partner.txt: Operation not permitted"
    expect_not_contains "$OUT" "given, deleted"
    expect_file partner.txt
  else
    echo "SKIP ${FUNCNAME[0]} (immutable file): needs root and chattr" >&2
  fi

  rm -rf MarigoldWaste out
  mkdir zip.log
  mg -tz -tg -dtout/ collections.cfg partner.txt
  expect_rc 1
  expect_contains "$OUT" "ERROR: Can't open zip.log for writing: Is a directory"
  expect_file partner.txt
}

# A copy that fails (here for a full disk) is not given: the picture stays
# in the need list that replaces the partner's file, and is not counted.
test_a_failed_copy_stays_in_the_need_list() {
  if ! unshare -m true 2>/dev/null; then echo "skipped: needs unshare -m" >&2; return; fi
  make_collection Sunset 3 10000 45000  # 10000, 55000 and 100000 bytes
  have Sunset 1 2 3
  mkdir out kept
  printf 'Files missing:\nP01 10000\nP02 55000\nP03 100000\n' > partner.txt
  OUT=$(unshare -m sh -c 'mount -t tmpfs -o size=64k tmpfs out && "$0" -tg -dtout/ collections.cfg partner.txt; rc=$?; cp -a out/. kept/; exit $rc' "$MARIGOLD" 2>&1)
  RC=$?
  expect_rc 0
  expect_eq "$(trade_out)" "Do trading: $PWD/partner.txt
Identified collection: Sunset  (3 Pictures)
Assuming pics not mentioned to be in collection
Trader has 0 files in collection and needs 3 files
Write error '$PWD/out/P02.JPG'
No space left on device
Write error '$PWD/out/P03.JPG'
No space left on device
1 files copied
Report $PWD/partner.txt replaced by $PWD/out/need.txt
Making Directory MarigoldWaste/
1 pics given (10 k)"
  expect_eq "$(ls -A kept)" "$(printf 'P01.JPG\nneed.txt')" "out/"
  cmp -s kept/P01.JPG pics/Sunset/p01.jpg || fail "P01 not given"
  expect_eq "$(sed -n '8,$p' kept/need.txt)" "P02         55000      pic 2
P03        100000      pic 3

2 files needed (151 k)" "need list"
  expect_file MarigoldWaste/partner.txt
}

# The missing list takes what both miss, wrong pictures of the user's
# included; -tA, -tO and -tM name the lists after the collection, and a
# list no picture qualifies for is not written.
test_named_lists_and_wrong_pictures() {
  make_collection Sun 3 10000
  have Sun 1
  make_file Sun/p02.jpg 10150  # the wrong size
  mkdir out
  printf 'Files in collection:\nP01 10000\n' > partner.txt
  mg -tA -tO -tM -tg -dtout/ collections.cfg partner.txt
  expect_rc 0
  expect_eq "$(trade_out)" "Do trading: $PWD/partner.txt
Identified collection: Sun  (3 Pictures)
Assuming pics not mentioned to be missing
Trader has 1 files in collection and needs 2 files
0 files to ask for
0 files to offer
2 files missing
Nothing to offer - cannot give"
  expect_eq "$(ls out)" "missing_Sun.txt" "lists written"
  expect_file_eq out/missing_Sun.txt "$(list_head Sun Sun_3.csv "Files missing in both collections:")

P02         10100      pic 2
P03         10200      pic 3

2 files missing (20 k)"
  expect_file partner.txt
}

# Pictures the user has elsewhere (a havelist) are looked for in the -ds
# directories, directly or below the collection's name.
test_give_sources_from_ds_directories() {
  make_collection Sun 3 10000
  have Sun 1
  mkdir -p ds/Sun
  cp pics/Sun/p02.jpg ds/Sun/P02.JPG
  printf '# Marigold 1.81 automatically generated list of files in collection\nP02.JPG,10100,%s\nP03.JPG,10200,%s\n' \
    "$(crc_of pics/Sun/p02.jpg)" "$(crc_of pics/Sun/p03.jpg)" > have.txt
  mg -hhave.txt -dsds/ -dsnone/ -tw -tg -dtout/ collections.cfg sun
  expect_rc 0
  expect_eq "$(trade_out)" "Do trading: sun
Assuming pics not mentioned to be missing
Trader has 0 files in collection and needs 3 files
Making Directory $PWD/out/
nothing found in $PWD/none/ , ignored
cannot find picture P03.JPG
2 files copied
Report sun replaced by $PWD/out/need.txt
2 pics given (20 k)"
  cmp -s out/P02.JPG pics/Sun/p02.jpg || fail "P02 not given from ds/"
  expect_eq "$(sed -n '8p' out/need.txt)" "P03         10200      pic 3" "need list"
}

# The partner's file is the need list of the last exchange: it is kept as
# need.bak and in the wastebasket, and the new need list takes its name.
test_need_list_replaces_the_old_need_list() {
  make_collection Sunset 3 10000
  have Sunset 1
  mkdir out
  printf 'Files missing:\nP01 10000\nP02 10100\n' > out/need.txt
  cp out/need.txt old
  mg -tg -dtout/ collections.cfg out/need.txt
  expect_rc 0
  expect_contains "$(trade_out)" "1 files copied
Making Directory MarigoldWaste/
Report $PWD/out/need.txt replaced by $PWD/out/need.txt"
  cmp -s old out/need.bak || fail "need.bak is not the old need list"
  cmp -s old MarigoldWaste/need.txt || fail "the old need list is not in the wastebasket"
  expect_eq "$(sed -n '8,$p' out/need.txt)" "P02         10100      pic 2

1 files needed (10 k)" "new need list"
  expect_file out/P01.JPG
}

# A partner of this program sends an ask list under its own name: the
# ask list written here takes that name only once the partner's file is
# in the wastebasket, and it is not then mistaken for the partner's file.
test_a_list_named_like_the_partners_file() {
  make_collection Sunset 3 10000
  have Sunset 1
  local ask="Please send me some of these files I'm missing:"
  printf '%s\nP01 10000\nP02 10100\n' "$ask" > ask.txt
  cp ask.txt partner
  mg -ta -tg collections.cfg ask.txt
  expect_rc 0
  expect_contains "$(trade_out)" "1 files to ask for
1 files copied
Report $PWD/ask.txt replaced by need.txt"
  cmp -s partner MarigoldWaste/ask.txt || fail "the partner's ask.txt is not in the wastebasket"
  expect_eq "$(sed -n '6,$p' ask.txt)" "$ask

P03         10200      pic 3

1 files to ask for (10 k)" "the ask list"
  expect_eq "$(sed -n '8p' need.txt)" "P02         10100      pic 2" "the need list"
  expect_eq "$(ls MarigoldWaste)" "ask.txt" "wastebasket"

  # Everything given: the ask list stays all the same.
  rm -rf MarigoldWaste need.txt P01.JPG
  printf '%s\nP01 10000\n' "$ask" > ask.txt
  mg -ta -tg collections.cfg ask.txt
  expect_contains "$(trade_out)" "All files from report $PWD/ask.txt given, the report is in the wastebasket and a list took its name"
  expect_eq "$(sed -n '8,9p' ask.txt)" "P02         10100      pic 2
P03         10200      pic 3" "the second ask list"
  expect_eq "$(ls MarigoldWaste)" "ask.txt" "wastebasket"
}

# A partner's file named with control bytes is named escaped: its name
# neither retitles the terminal nor forges a line of the log.
test_control_bytes_in_a_trading_file_name_are_escaped() {
  make_collection Sunset 2 10000
  have Sunset 1
  mkdir out
  local name=$'partner\e]0;owned\a\nERROR: forged.txt' shown='partner\x1B]0;owned\x07\x0AERROR: forged.txt'
  printf 'P01 10000 pic 1\n' > "$name"
  printf 'nothing we know\n' > "other"$'\r'".txt"
  mg -to -tg -dtout/ collections.cfg 'partner*' 'other*'
  expect_rc 0
  expect_line "$OUT" "Do trading: $PWD/$shown"
  expect_line "$OUT" "All files from report $PWD/$shown given, deleted"
  expect_line "$OUT" "No collection found in report $PWD/other\\x0D.txt (maybe not in config file)"
  expect_no_forged_lines
}

# zip takes options from ZIPOPT and ZIP in its environment; with -m there
# it would delete the given pictures from the collection.  Neither
# reaches it.
test_zip_options_of_the_environment_do_not_reach_zip() {
  make_collection Sunset 3 10000
  mkdir out
  local variable
  for variable in ZIPOPT ZIP; do
    rm -rf Sunset out/*
    have Sunset 1 2 3
    printf 'need these:\nP01 10000\nP02 10100\nP03 10200\n' > partner.txt
    export "$variable=-m"
    mg -tg50z10 -dtout/ collections.cfg partner.txt
    unset "$variable"
    expect_rc 0
    expect_eq "$(ls Sunset | tr '\n' ' ')" "P01.JPG P02.JPG P03.JPG " "collection with $variable=-m"
    expect_eq "$(unzip -Z1 out/give01.zip | tr '\n' ' ')" "P01.JPG P02.JPG P03.JPG " \
      "give01.zip with $variable=-m"
    unzip -p out/give01.zip P03.JPG | cmp -s - pics/Sunset/p03.jpg || fail "P03.JPG packed wrongly"
    expect_contains "$OUT" "3 pics given (30 k)"
  done
}


# zip ends with status 0 even when it cannot read a picture: after an I/O
# error it stores what it got, an empty member.  bin/zip is Info-ZIP's zip
# reading the picture named $BROKEN that way: empty, or with
# BROKEN_KEEPS_SIZE as other bytes of its size.  The zip is read back: a
# member that is not what was given makes it a failed zip, whose pictures
# stay needed, and the partner's file stays.
test_a_zip_that_did_not_get_a_picture_counts_as_failed() {
  mkdir bin broken out
  cat > bin/zip <<EOF
#!/bin/bash
while IFS= read -r name; do
  if [ "\${name##*/}" = "\$BROKEN" ]; then
    if [ -n "\$BROKEN_KEEPS_SIZE" ]; then head -c "\$(stat -c %s "\$name")" /dev/urandom; fi \\
      > "$PWD/broken/\$BROKEN"
    name="$PWD/broken/\$BROKEN"
  fi
  printf '%s\\n' "\$name"
done | "$(command -v zip)" "\$@"
EOF
  chmod +x bin/zip
  # Accented names as they are (-_).
  make_pic pics/a 10000
  make_pic pics/b 10100
  make_pic pics/c 10200
  { csv_line "Château 01.jpg" pics/a; csv_line "Plage d'été.jpg" pics/b; csv_line Nuit.jpg pics/c; } \
    > Été_3.csv
  printf -- '-_\nÉté\n' > collections.cfg
  mkdir Été
  cp pics/a "Été/Château 01.jpg"
  cp pics/b "Été/Plage d'été.jpg"
  cp pics/c Été/Nuit.jpg
  local keeps
  for keeps in "" 1; do
    rm -f out/*
    printf "need these:\nChâteau_01 10000\nPlage_d'été 10100\nNuit 10200\n" > partner.txt
    export BROKEN="Château 01.jpg" BROKEN_KEEPS_SIZE=$keeps
    PATH="$PWD/bin:$PATH" mg -tz2 -tg -dtout/ collections.cfg partner.txt
    unset BROKEN BROKEN_KEEPS_SIZE
    expect_rc 0
    expect_eq "$(unzip -Z1 out/give01.zip | tr '\n' '|')" "Château 01.jpg|NUIT.JPG|" "give01.zip"
    expect_eq "$(trade_out | tail -n 5)" "3 files packed into 2 Zips (Zip is still running)
Error: $PWD/out/give01.zip holds Château 01.jpg, but not as it was given
Report $PWD/partner.txt replaced by $PWD/out/need.txt
Zip finished
1 pics given (10 k)" "messages (keeps size: '$keeps')"
    expect_file partner.txt
    expect_eq "$(grep -o -E "^(Château 01|Plage d'été|NUIT) " out/need.txt | tr '\n' '|')" \
      "Château 01 |NUIT |" "still needed (keeps size: '$keeps')"
  done
  # The same zip with every picture read gives them all.
  rm -f out/*
  PATH="$PWD/bin:$PATH" mg -tz2 -tg -dtout/ collections.cfg partner.txt
  expect_eq "$(trade_out | tail -n 1)" "3 pics given (30 k)" "given with nothing broken"
  expect_no_file partner.txt
}

# Two collectors, a/ and b/, with the same CSVs.  shared NAME SIZE...:
# NAME_N.csv in a/ and b/ with pictures p01.jpg.. of the SIZEs (JPEG
# content in pics/NAME/), NAME in both collections.cfg.  only_a NAME
# SIZE...: the same for a collection b/ does not collect.
shared() {
  only_a "$@"
  cp a/"$1"_*.csv b/
  printf '%s\n' "$1" >> b/collections.cfg
}
only_a() {
  local name=$1 i=0 size file
  shift
  mkdir -p a b "pics/$name"
  for size in "$@"; do
    i=$((i + 1))
    file=$(printf 'p%02d.jpg' "$i")
    make_pic "pics/$name/$file" "$size"
    csv_line "$file" "pics/$name/$file" "pic $i" >> "a/${name}_$#.csv"
  done
  printf '%s\n' "$name" >> a/collections.cfg
}
# place WHO NAME N...: pictures N of NAME into WHO's target directory.
place() {
  local who=$1 name=$2 i
  shift 2
  mkdir -p "$who/$name"
  for i in "$@"; do cp "pics/$name/$(printf 'p%02d.jpg' "$i")" "$who/$name/"; done
}
# What a/out holds: loose files as DIR/NAME, zip members as ZIP:NAME.
given() {
  local f
  (cd a/out && find . -type f ! -name '*.zip' | sed 's|^\./||'
   for f in *.zip; do [ -e "$f" ] && unzip -Z1 "$f" | sed "s|^|$f:|"; done) | sort | tr '\n' ' '
}

# The exchange the havelist is for: b writes its havelist (-H, -Hb, with
# descriptions, the database form of -rHs), a
# gives from it by copy and by zip, b sorts what arrived.  Every
# collection b collects ends complete; nothing b had is sent, also not
# its pictures of 3 kB; Lake, which b does not collect, is not traded.
test_havelist_round_trip_completes_every_collection() {
  shared Sun 3000 20000 21000 3100 22000
  shared Moon 30000 31000 3200
  shared Star 40000 41000 42000
  only_a Lake 50000 51000
  place a Sun 1 2 3 4 5
  place a Moon 1 2 3
  place a Star 1 2 3
  place a Lake 1 2
  local variant list zip start
  for variant in "-H|have.txt|" "-Hb|have.bin|" "-H|have.txt|-tz" "-Hb|have.bin|-tz" \
                 "-Hv|have.txt|" "-rHs|have.txt|" "-rHsv|have.txt|-tz"; do
    IFS='|' read -r list file zip <<<"$variant"
    rm -rf b/Sun b/Moon b/Star b/in b/MarigoldWaste a/out a/MarigoldWaste a/zip.log b/have.*
    place b Sun 1 3
    place b Moon 1
    place b Star 2 3
    cd b
    mg $list collections.cfg Sun Moon Star
    expect_rc 0
    cd ../a
    cp ../b/"$file" .
    mg -tg $zip -dtout/ collections.cfg "$file"
    expect_rc 0
    local out
    out=$(trade_out)
    expect_eq "$(grep -A2 '^Identified' <<<"$out" | grep -v '^Assuming')" "Identified collection: Moon  (3 Pictures)
Trader has 1 files in collection and needs 2 files
--
Identified collection: Star  (3 Pictures)
Trader has 2 files in collection and needs 1 files
--
Identified collection: Sun  (5 Pictures)
Trader has 2 files in collection and needs 3 files" "$variant: collections traded"
    expect_line "$out" "All files from report $PWD/$file given, deleted" "$variant"
    expect_eq "$(tail -n 1 <<<"$out")" "6 pics given (119 k)" "$variant: total"
    expect_no_file "$file"
    expect_file "MarigoldWaste/$file"
    cd ..
    if [ -z "$zip" ]; then
      expect_eq "$(given)" "Moon/P02.JPG Moon/P03.JPG Star/P01.JPG Sun/P02.JPG Sun/P04.JPG Sun/P05.JPG " "$variant: given"
    else
      expect_eq "$(given)" "Moon01.zip:P02.JPG Moon01.zip:P03.JPG Star01.zip:P01.JPG Sun01.zip:P02.JPG Sun01.zip:P04.JPG Sun01.zip:P05.JPG " "$variant: given"
    fi
    cp -r a/out b/in
    cd b
    mg -m -ra collections.cfg in
    expect_rc 0
    expect_line "$OUT" "Completed Sun with 5 pics ! :-)" "$variant"
    expect_line "$OUT" "Completed Moon with 3 pics ! :-)" "$variant"
    expect_line "$OUT" "Completed Star with 3 pics ! :-)" "$variant"
    cd ..
  done
}

# What a cannot give stays in need lists, one per collection; the
# havelist stays too, and so it does when the give count ends the run
# before its last collection, or when nothing was given at all.
test_a_havelist_partly_given_stays() {
  shared Sun 3000 20000 21000
  shared Moon 30000 31000
  place a Sun 1 2
  place a Moon 1 2
  place b Sun 1
  cd b
  mg -H collections.cfg Sun
  cd ../a
  cp ../b/have.txt .
  mg -ta -tg -dtout/ collections.cfg have.txt
  expect_rc 0
  expect_eq "$(trade_out)" "Do trading: $PWD/have.txt
Identified collection: Sun  (3 Pictures)
Assuming pics not mentioned to be missing
Trader has 1 files in collection and needs 2 files
0 files to ask for
Making Directory $PWD/out
Making Directory $PWD/out/Sun/
1 files copied
Report $PWD/have.txt replaced by $PWD/out/need_Sun.txt
1 pics given (20 k)"
  expect_eq "$(sed -n '8,$p' out/need_Sun.txt)" "P03         21000      pic 3

1 files needed (21 k)" "need list"
  expect_file have.txt
  expect_no_file MarigoldWaste
  cd ..
  expect_eq "$(given)" "Sun/P02.JPG need_Sun.txt " "given"

  # Both collections touched; the give count stops after the first.
  rm -rf a/out
  place b Moon 1
  place a Sun 3
  cd b
  mg -H collections.cfg Sun Moon
  cp have.txt ../a/
  cd ../a
  mg -tg1 -dtout/ collections.cfg have.txt
  expect_rc 0
  expect_not_contains "$OUT" "Identified collection: Sun"
  expect_not_contains "$OUT" "given, deleted"
  expect_file have.txt
  cd ..
  expect_eq "$(given)" "Moon/P02.JPG " "given with -tg1"
  # Without the count both are given, and the havelist goes.
  rm -rf a/out
  cd a
  mg -tg -dtout/ collections.cfg have.txt
  expect_file MarigoldWaste/have.txt
  expect_no_file have.txt
  cd ..
  expect_eq "$(given)" "Moon/P02.JPG Sun/P02.JPG Sun/P03.JPG " "given"

  # A partner who has it all: nothing given, and the havelist stays.
  rm -rf a/out
  cd a
  mg -H collections.cfg Sun Moon
  mg -tg -dtout/ collections.cfg have.txt
  expect_eq "$(grep -c '^Nothing to offer - cannot give$' <<<"$OUT")" 2 "nothing to offer"
  expect_not_contains "$OUT" "given, deleted"
  expect_file have.txt
  expect_no_file out
}

# A havelist all given that cannot be deleted (it is immutable) stays,
# and the run says so instead of "deleted".
test_a_given_havelist_that_cannot_go() {
  if ! touch probe || ! chattr +i probe 2>/dev/null; then
    echo "SKIP ${FUNCNAME[0]}: needs root and chattr" >&2
    return
  fi
  chattr -i probe
  shared Sun 3000 20000 21000
  place a Sun 1 2 3
  place b Sun 1
  (cd b && mg -H collections.cfg Sun)
  cp b/have.txt a/
  cd a
  chattr +i have.txt
  mg -tg -dtout/ collections.cfg have.txt
  chattr -i have.txt
  expect_rc 0
  expect_contains "$OUT" "2 files copied
Making Directory MarigoldWaste/
All files from report $PWD/have.txt given
Error deleting $PWD/have.txt: Operation not permitted"
  expect_not_contains "$OUT" "given, deleted"
  expect_file have.txt
}

# A free-form document keeps the size rule: its 3000-byte picture is no
# size, so the partner is taken to miss it (and is given it again).
test_a_report_still_ignores_small_pictures() {
  shared Sun 3000 20000 21000
  place a Sun 1 2 3
  printf 'Files I have:\nP01   3000\nP02   20000\n' > a/partner.txt
  cd a
  mg -tg -dtout/ collections.cfg partner.txt
  expect_rc 0
  expect_line "$OUT" "Trader has 1 files in collection and needs 2 files"
  cd ..
  expect_eq "$(given)" "P01.JPG P03.JPG " "given"
}

# A havelist that touches 300 collections: 300 items, each given into
# its own directory; lists only where a picture qualifies.
test_a_havelist_of_hundreds_of_collections() {
  local i name
  mkdir -p a/c b pics
  for i in $(seq 100 399); do
    name=C$i
    make_pic "a/c/$i" $((10000 + i))
    make_pic "a/c/$i.b" $((20000 + i))
    { csv_line p01.jpg "a/c/$i"; csv_line p02.jpg "a/c/$i.b"; } > "a/${name}_2.csv"
    printf '%s\n' "$name" >> a/collections.cfg
    mkdir "a/$name"
    mv "a/c/$i" "a/$name/p01.jpg"
    mv "a/c/$i.b" "a/$name/p02.jpg"
    printf 'p01,%d,%s,%s\n' $((10000 + i)) "$(crc_of "a/$name/p01.jpg" | tr A-F a-f)" "$name" >> a/have.txt
  done
  # One collection the partner has completely: nothing to offer there.
  printf 'p02,%d,%s,C399\n' 20399 "$(crc_of a/C399/p02.jpg | tr A-F a-f)" >> a/have.txt
  cd a
  mkdir out
  mg -to -tg -dtout/ collections.cfg have.txt
  expect_rc 0
  expect_eq "$(grep -c '^Identified collection' <<<"$OUT")" 300 "items"
  expect_eq "$(grep -c '^1 files copied' <<<"$OUT")" 299 "collections given"
  expect_eq "$(find out -type f -name 'P02.JPG' | wc -l)" 299 "pictures given"
  expect_eq "$(find out -type f -name 'offer_*.txt' | wc -l)" 299 "offer lists"
  expect_eq "$(find out -type f | wc -l)" 598 "files in out/"
  expect_no_file out/C399
  expect_no_file out/offer_C399.txt
  expect_no_file out/need_C100.txt
  expect_file MarigoldWaste/have.txt
}

# A ':' is part of a Linux file name: the CSV "x:Sun_2.csv" heads the
# lists under its whole name, whether or not -dC moved it before the
# trading.
test_a_csv_name_with_a_colon_heads_the_lists_whole() {
  make_collection x:Sun 2 10000
  have x:Sun 1
  mkdir out
  local ask="Please send me some of these files I'm missing:"
  printf '%s\nP02 10100\n' "$ask" > partner.txt
  mg -tm -dtout/ collections.cfg partner.txt
  expect_rc 0
  expect_eq "$(sed -n 4p out/missing.txt)" "CSV file:   x:Sun_2.csv" "the list without -dC"
  printf '%s\nP02 10100\n' "$ask" > partner.txt
  mg -ra "-dc$PWD" "-dC$PWD/used" -tm -dtout/ collections.cfg partner.txt
  expect_rc 0
  expect_file used/x:Sun_2.csv
  expect_eq "$(sed -n 4p out/missing.txt)" "CSV file:   x:Sun_2.csv" "the list after -dC"
}

run_tests
