#!/bin/bash
# Club CSV splitting (-F): by decade, year and category, the L-Port names
# of the club's scheme, the E-CSV, the base-CSV comparison, and the
# fatal ends for club CSVs that cannot be split.
source "$(dirname "$0")/lib.sh"

# The club CSV: portfolios 03/08, 03/12, 51/01, 95/07 and 95/08, not in
# the order of their years.
CLUB='9507anna_1,100,00000001,Anna on the beach
9507anna_2,200,00000002
9507anna_cover,300,00000003,Cover
9508bea_1,400,00000004,Bea
9508bea_data,500,00000005,Data
0312cara_00,600,00000006,Head
0312cara_cf,700,00000007,Fold
5101dora_3,800,00000008,Old
0308eve_2,900,00000009,Eve'

write_club() {
  printf '%s\n' "$CLUB" > Talon_PCC_xxxx_5120.csv
  printf 'junk\n' > Talon_PCC_xxxx_5000.csv
}

# expect_split SWITCHES "FILE|LINE;LINE..." ...: the run writes exactly
# these files (announced in this order), each with these lines.
expect_split() {
  local switches=$1; shift
  rm -f Talon_L* Talon_B* Talon_D* Talon_PCC_[12]* Talon_PCC_xxxE* Talon_PCC_xxd*
  mg $switches
  expect_rc 0
  local want writes=""
  for want in "$@"; do
    local file=${want%%|*}
    writes+="Write $file"$'\n'
    expect_file_eq "$file" "$(tr ';' '\n' <<<"${want#*|}")"
  done
  expect_eq "$(grep '^Write ' <<<"$OUT")" "${writes%$'\n'}" "files written by $switches"
}

test_largest_number_is_split_by_decade_and_year() {
  write_club
  expect_split -Fd \
    "Talon_PCC_1950s_1.csv|5101dora_3,800,00000008,Old" \
    "Talon_PCC_1990s_5.csv|9507anna_1,100,00000001,Anna on the beach;9507anna_2,200,00000002,;9507anna_cover,300,00000003,Cover;9508bea_1,400,00000004,Bea;9508bea_data,500,00000005,Data" \
    "Talon_PCC_2000s_3.csv|0308eve_2,900,00000009,Eve;0312cara_00,600,00000006,Head;0312cara_cf,700,00000007,Fold"
  expect_contains "$OUT" "Splitting Talon_PCC_xxxx_5120.csv (9 pics)"
  # Years: 51 is 2051 in the year files, though it is of the 1950s.
  expect_split -Fy \
    "Talon_PCC_1995s_5.csv|9507anna_1,100,00000001,Anna on the beach;9507anna_2,200,00000002,;9507anna_cover,300,00000003,Cover;9508bea_1,400,00000004,Bea;9508bea_data,500,00000005,Data" \
    "Talon_PCC_2003s_3.csv|0308eve_2,900,00000009,Eve;0312cara_00,600,00000006,Head;0312cara_cf,700,00000007,Fold" \
    "Talon_PCC_2051s_1.csv|5101dora_3,800,00000008,Old"
}

test_categories_and_club_names() {
  write_club
  expect_split -Fc \
    "Talon_L-Head_1.csv|0312cara_00,600,00000006,Head" \
    "Talon_L-Cover_1.csv|9507anna_cover,300,00000003,Cover" \
    "Talon_BigCenterfold_1.csv|0312cara_cf,700,00000007,Fold" \
    "Talon_Dapple_Data_Renamed_1.csv|9508bea_data,500,00000005,Data" \
    "Talon_L-Port_Renamed_5.csv|0308eve_2,900,00000009,Eve;5101dora_3,800,00000008,Old;9507anna_1,100,00000001,Anna on the beach;9507anna_2,200,00000002,;9508bea_1,400,00000004,Bea"
  expect_split -Fcd \
    "Talon_L-Head_1.csv|0312cara_00,600,00000006,Head" \
    "Talon_L-Cover_1.csv|9507anna_cover,300,00000003,Cover" \
    "Talon_BigCenterfold_1.csv|0312cara_cf,700,00000007,Fold" \
    "Talon_Dapple_Data_Renamed_1.csv|9508bea_data,500,00000005,Data" \
    "Talon_L-Port_Renamed_1950s_1.csv|5101dora_3,800,00000008,Old" \
    "Talon_L-Port_Renamed_1990s_3.csv|9507anna_1,100,00000001,Anna on the beach;9507anna_2,200,00000002,;9508bea_1,400,00000004,Bea" \
    "Talon_L-Port_Renamed_2000s_1.csv|0308eve_2,900,00000009,Eve"
  # The club's own names, sorted by that text (month first).
  expect_split -Fo \
    "Talon_L-Port_Original_5.csv|l-port-01-51-03,800,00000008,Old;l-port-07-95-01,100,00000001,Anna on the beach;l-port-07-95-02,200,00000002,;l-port-08-03-02,900,00000009,Eve;l-port-08-95-01,400,00000004,Bea"
  expect_split -Fod \
    "Talon_L-Port_Original_1950s_1.csv|l-port-01-51-03,800,00000008,Old" \
    "Talon_L-Port_Original_1990s_3.csv|l-port-07-95-01,100,00000001,Anna on the beach;l-port-07-95-02,200,00000002,;l-port-08-95-01,400,00000004,Bea" \
    "Talon_L-Port_Original_2000s_1.csv|l-port-08-03-02,900,00000009,Eve"
}

test_ecsv_directories() {
  write_club
  expect_split -Fe \
    "Talon_PCC_xxxE_9.csv|0308eve_2,900,00000009,\\2000s\\2003\\,;0312cara_00,600,00000006,\\2000s\\2003\\,;0312cara_cf,700,00000007,\\2000s\\2003\\,;5101dora_3,800,00000008,\\1950s\\1951\\,;9507anna_1,100,00000001,\\1990s\\1995\\,;9507anna_2,200,00000002,\\1990s\\1995\\,;9507anna_cover,300,00000003,\\1990s\\1995\\,;9508bea_1,400,00000004,\\1990s\\1995\\,;9508bea_data,500,00000005,\\1990s\\1995\\,"
  mg -Fed
  expect_eq "$(sed -n 4p Talon_PCC_xxxE_9.csv)" '5101dora_3,800,00000008,\1950s\,' "line with -Fed"
  mg -Fey
  expect_eq "$(sed -n 1p Talon_PCC_xxxE_9.csv)" '0308eve_2,900,00000009,\2003\,' "line with -Fey"
  # Read back, the E-CSV sorts the pictures into those directories.
  mkdir in
  head -c 100 /dev/urandom > in/x.jpg
  printf '5101dora_3,100,%s,\\1950s\\1951\\,\n' "$(crc_of in/x.jpg)" > Club_1.csv
  printf 'Club\n' > c.cfg
  mg c.cfg in
  expect_file Club/1950s/1951/5101dora_3.jpg
}

test_base_csv_keeps_only_changed_portfolios() {
  write_club
  # The base: 95/08 with another CRC, 03/08 not yet there, 90/01 gone since.
  sed -e 's/^9508bea_1,400,00000004/9508bea_1,400,0000000A/' -e '/^0308/d' \
    Talon_PCC_xxxx_5120.csv > base.csv
  printf '9001old_1,10,00000010,x\n' >> base.csv
  expect_split "-F base.csv" \
    "Talon_PCC_xxdiff_3.csv|0308eve_2,900,00000009,Eve;9508bea_1,400,00000004,Bea;9508bea_data,500,00000005,Data"
  expect_contains "$OUT" "$(printf '%s\n' \
    "Splitting Talon_PCC_xxxx_5120.csv (9 pics)" \
    "using Base CSV base.csv(9 pics)" \
    "Updated Portfolios:" \
    " 01/1990 08/1995 08/2003")"
  # With a switch the changed portfolios are split as it says; -Fn names
  # the club CSV.
  mv Talon_PCC_xxxx_5120.csv club.csv
  expect_split "-Fdnclub.csv base.csv" \
    "Talon_PCC_1990s_2.csv|9508bea_1,400,00000004,Bea;9508bea_data,500,00000005,Data" \
    "Talon_PCC_2000s_1.csv|0308eve_2,900,00000009,Eve"
  # Nothing changed: nothing is written.
  expect_split "-Fnclub.csv club.csv"
}

test_single_pictures_month_zero_and_names_without_number() {
  printf '9500abcdefgh_1,10,00000001,a\n' > Talon_PCC_xxxx_1.csv
  expect_split -Fd "Talon_PCC_1990s_1.csv|9500abcdefgh_1,10,00000001,a"
  printf '9507abcdefgh,10,00000001,a\n' > Talon_PCC_xxxx_1.csv
  expect_split -Fd "Talon_PCC_1990s_1.csv|9507abcdefgh,10,00000001,a"
}

test_fatal_ends() {
  local c
  # Club CSV text|switches|the error
  for c in \
    "|-Fd|Can't find Talon_PCC_xxxx_*.csv in current directory" \
    "9507abcdefgh_1,10,1,a|-Fdnmissing.csv|Can't open missing.csv" \
    "9507abcdefgh_1,10,1,a|-Fd missing.csv|Can't open missing.csv" \
    "9513abcdefgh_1,10,1,a|-Fd|9513abcdefgh_1.jpg is no valid name for a Cyberclub CSV" \
    "abc,10,1,a|-Fd|ABC.JPG is no valid name for a Cyberclub CSV" \
    "95x7abcdefgh_1,10,1,a|-Fy|95x7abcdefgh_1.jpg is no valid name for a Cyberclub CSV" \
    "9507aaaaaaaa_1,1,1;9508bbbbbbbb_1,1,1;9507cccccccc_1,1,1|-Fd|CSV must be sorted for splitting !" \
    "9507aaaaaaaa_1,1,1;9507aaaaaaaa_x,1,1|-Fd|" \
    "9507abcdefgh,10,1,a|-Fc|illegal name in CSV: 9507abcdefgh" \
    "9507abcdefgh_0,10,1,a|-Fo|illegal name in CSV: 9507abcdefgh_0" \
    "9507abcdefgh_3x,10,1,a|-Fc|illegal name in CSV: 9507abcdefgh_3x"; do
    rm -f Talon_*
    local text=${c%%|*} rest=${c#*|}
    [ -n "$text" ] && tr ';' '\n' <<<"$text" > Talon_PCC_xxxx_7.csv
    mg ${rest%%|*}
    if [ -z "${rest#*|}" ]; then
      expect_rc 0
      continue
    fi
    expect_rc 1
    expect_eq "$(tail -n 1 <<<"$OUT")" "ERROR: ${rest#*|}" "the end of -F on $text"
    expect_eq "$(ls Talon_* 2>/dev/null | grep -v xxxx_7)" "" "files written before the end"
  done
}

# Club CSVs come from other people: junk and binary bytes are skipped or
# end the run with its message, never with a crash.
test_junk_club_csv() {
  { printf '9507abcdefgh_1,10,1,a\n\n,,,\n"9507x,1\n9507abcdefgh_2,,,\n"9507a,b",20,2,c, d\n'; } > Talon_PCC_xxxx_7.csv
  mg -Fd
  expect_rc 0
  # A name with a comma stays quoted; a description with one needs no quotes.
  expect_file_eq Talon_PCC_1990s_2.csv "$(printf '%s\n' "9507abcdefgh_1,10,00000001,a" '"9507A,B",20,00000002,c, d')"
  head -c 20000 /dev/urandom > Talon_PCC_xxxx_7.csv
  mg -Fc
  [ "$RC" = 0 ] || [ "$RC" = 1 ] || fail "exit code $RC on random bytes"
}

run_tests
