#!/bin/bash
# UTF-8 file names end to end: a CSV with accented UTF-8 names (and one
# beyond Latin-1) sorted into its collection under the folded names,
# reported with columns padded by display width (a CJK character takes
# two), found again by the check on disk under another spelling, traded as
# a whole collection, found by the model search under any spelling, and
# kept as they are with -_.  Names written decomposed (macOS and some
# archives write "e" and U+0301 for U+00E9) are the same names.
source "$(dirname "$0")/lib.sh"

# Bilder: five pictures with UTF-8 names, four of them in src/ under
# other names; Alt: one picture whose CSV is in ISO 8859-1.
write_db() {
  local i
  for i in 1 2 3 4 5; do make_file "pics/p$i" "${i}000"; done
  {
    printf 'müller.jpg,1000,%s,Herr Müller\n' "$(crc_of pics/p1)"
    printf 'Café Noir.jpg,2000,%s,Café\n' "$(crc_of pics/p2)"
    printf 'Ärger.jpg,3000,%s,Ärger\n' "$(crc_of pics/p3)"
    printf '日本.jpg,4000,%s,Nihon\n' "$(crc_of pics/p4)"
    printf 'x.jpg,5000,%s\n' "$(crc_of pics/p5)"
  } > Bilder_5.csv
  printf 'm\374ller2.jpg,1000,%s,Latin-1\n' "$(crc_of pics/p1)" > Alt_1.csv
  printf 'Bilder\nAlt\n' > collections.cfg
  mkdir -p src
  cp pics/p1 src/a.jpg
  cp pics/p2 src/b.jpg
  cp pics/p3 src/c.jpg
  cp pics/p4 src/d.jpg
}

test_accented_names_sorted_and_reported_in_columns() {
  write_db
  mg -ra -rH collections.cfg src
  expect_rc 0
  # Accents made plain, one letter for each, short names upper-cased by
  # their characters; the name beyond Latin-1 stays as it is.
  expect_eq "$(ls Bilder | LC_ALL=C sort | tr '\n' ' ')" "ARGER.JPG Cafe_Noir.jpg MULLER.JPG 日本.JPG "
  expect_eq "$(ls Alt)" "MULLER2.JPG"
  cmp -s Bilder/MULLER.JPG pics/p1 || fail "MULLER.JPG differs"
  expect_contains "$OUT" "Copied d.jpg to $PWD/Bilder/日本.JPG"
  expect_contains "$(cat Bilder.txt)" "
Files in Collection:
ARGER              3000      Ärger
Cafe_Noir          2000      Café
MULLER             1000      Herr Müller
日本               4000      Nihon

Files missing:
X                  5000
"
  expect_contains "$(cat have.txt)" "
# Bilder
ARGER    ,    3000, $(crc_of pics/p3 | tr A-F a-f)
Cafe_Noir,    2000, $(crc_of pics/p2 | tr A-F a-f)
MULLER   ,    1000, $(crc_of pics/p1 | tr A-F a-f)
日本     ,    4000, $(crc_of pics/p4 | tr A-F a-f)"
}

test_check_finds_other_spellings_and_extra_files_line_up() {
  write_db
  mkdir Bilder
  # The picture under its UTF-8 name with accent and capitals, another
  # under a Latin-1 spelling; an extra file with an accented name.
  cp pics/p1 Bilder/Müller.JPG
  cp pics/p3 "Bilder/$(printf '\304rger.jpg')"
  make_file Bilder/Zürich.jpg 10
  make_file Bilder/zz.jpg 20
  mg -ra collections.cfg
  expect_rc 0
  expect_eq "$(ls Bilder | LC_ALL=C sort | tr '\n' ' ')" "ARGER.JPG MULLER.JPG Zürich.jpg zz.jpg "
  expect_contains "$(cat marigold.log)" "Rename $PWD/Bilder/Müller.JPG to MULLER.JPG"
  expect_contains "$(cat Bilder.txt)" "
Files in Collection:
ARGER              3000      Ärger
MULLER             1000      Herr Müller

Files missing:
Cafe_Noir          2000      Café
X                  5000
日本               4000      Nihon

Extra files:
Zürich.jpg           10
zz.jpg               20
"
}

test_whole_collection_trading_lists_line_up() {
  write_db
  mg collections.cfg src
  mkdir out
  mg -twom -dtout/ collections.cfg bilder
  expect_rc 0
  expect_contains "$(cat out/offer.txt)" "
I can offer you these files I have:

ARGER              3000      Ärger
Cafe_Noir          2000      Café
MULLER             1000      Herr Müller
日本               4000      Nihon

4 files to offer (10 k)"
  expect_contains "$(cat out/missing.txt)" "
X                  5000      ?
"
}

# The search reads UTF-8 names and descriptions by characters, so that
# "Müller", "MÜLLER" and "Muller" each find the UTF-8 picture by its name
# and its description, and the ISO 8859-1 one by its name.
test_model_search_under_any_spelling() {
  write_db
  local key
  for key in Müller MÜLLER Muller; do
    mg -Mc -Mm"$key" collections.cfg
    expect_rc 0
    expect_contains "$(cat marigold.log)" "100   0 Alt  MULLER2.JPG  Latin-1
100 100 Bilder  MULLER.JPG  Herr Müller" "hits for $key"
    expect_file_eq MGMC_*_2.csv "MULLER2,1000,Alt: Latin-1
MULLER,1000,Bilder: Herr Müller"
    rm MGMC_*_2.csv
  done
}

test_names_kept_with_underscore_switch() {
  write_db
  mg -_ collections.cfg src
  expect_rc 0
  expect_eq "$(ls Bilder | LC_ALL=C sort | tr '\n' ' ')" "Café Noir.jpg MüLLER.JPG ÄRGER.JPG 日本.JPG "
  expect_eq "$(ls Alt | od -An -c | tr -s ' ')" "$(printf 'M\374LLER2.JPG\n' | od -An -c | tr -s ' ')"
}

# nfd TEXT: TEXT with \u escapes, for the decomposed spellings.
nfd() { printf "$1"; }

# The check on disk, with -_ and without: a file whose name is the CSV's
# name decomposed is that picture, renamed to the CSV's spelling, neither
# extra nor missing; an extra file with a decomposed name lines up.
test_decomposed_names_are_found_by_the_check_on_disk() {
  write_db
  local cafe muller zurich
  cafe=$(nfd 'Cafe\u0301 Noir.jpg')
  muller=$(nfd 'mu\u0308ller.jpg')
  zurich=$(nfd 'Zu\u0308rich.jpg')
  mkdir Bilder
  cp pics/p2 "Bilder/$cafe"
  cp pics/p1 "Bilder/$muller"
  make_file "Bilder/$zurich" 10
  mg -u -_ -ra collections.cfg
  expect_rc 0
  expect_eq "$(ls Bilder | LC_ALL=C sort | tr '\n' ' ')" "Café Noir.jpg $zurich müller.jpg " "names on disk"
  expect_contains "$(cat marigold.log)" "Rename $PWD/Bilder/$cafe to Café Noir.jpg"
  expect_contains "$(cat Bilder.txt)" "
Files in Collection:
Café Noir          2000      Café
müller             1000      Herr Müller

Files missing:
Ärger              3000      Ärger
x                  5000
日本               4000      Nihon

Extra files:
$zurich           10
"
  # Without -_ the CSV's names are folded; the decomposed spelling folds
  # alike.
  rm -r Bilder && mkdir Bilder
  cp pics/p2 "Bilder/$cafe"
  mg -ra collections.cfg
  expect_rc 0
  expect_eq "$(ls Bilder)" "Cafe_Noir.jpg" "names on disk"
  expect_contains "$(cat Bilder.txt)" "
Files in Collection:
Cafe_Noir          2000      Café
"
}

# A CSV entry without a CRC is found by its name: a decomposed one too.
test_sorting_by_name_finds_a_decomposed_name() {
  make_file pics/p1 1000
  printf 'Müller.jpg,1000,0,no CRC\n' > Namen_1.csv
  printf -- '-u\n-_\nNamen\n' > collections.cfg
  mkdir src && cp pics/p1 "src/$(nfd 'Mu\u0308ller.jpg')"
  mg collections.cfg src
  expect_rc 0
  expect_eq "$(ls Namen)" "Müller.jpg" "names on disk"
  cmp -s Namen/Müller.jpg pics/p1 || fail "Müller.jpg differs"
}

# -C updates a CSV from a directory by the names: a picture whose name is
# written decomposed is the CSV's picture, not a new one.
test_csv_update_matches_decomposed_names() {
  mkdir pics
  make_file "pics/$(nfd 'Cafe\u0301.jpg')" 1000
  make_file pics/x.jpg 2000
  printf 'Café.jpg,1000,%s,a café\nx.jpg,2000,%s,x\n' \
    "$(crc_of "pics/$(nfd 'Cafe\u0301.jpg')")" \
    "$(crc_of pics/x.jpg)" > coll_2.csv
  mg -u -_ -C coll_2.csv pics
  expect_rc 0
  expect_not_contains "$(cat marigold.log)" "New picture found"
  expect_contains "$(cat marigold.log)" "Already in collection: $(nfd 'Cafe\u0301.jpg')"
  expect_no_file coll_3.csv
  # Written back in the CSV's spelling.
  expect_file_eq coll_2.csv "Café,1000,$(crc_of "pics/$(nfd 'Cafe\u0301.jpg')"),a café
x,2000,$(crc_of pics/x.jpg),x"
}

run_tests
