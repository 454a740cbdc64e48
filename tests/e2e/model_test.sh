#!/bin/bash
# Model collections (-M): the fuzzy search over the whole database, the
# hits and near misses in the log, the model CSV, the AIS file and copies.
source "$(dirname "$0")/lib.sh"

# Beach and Portraits; B1 and nora_whitcomb_01 lie on disk.  The scores
# against "nora whitcomb": the first four entries match, "Whitco" (50) is
# a near miss, "Whitc" (36) is not even that.
write_db() {
  make_file pics/b1.jpg 1000
  make_file pics/b2.jpg 2000
  make_file pics/b3.jpg 3000
  make_file pics/p1.jpg 500
  make_file pics/p2.jpg 600
  make_file pics/p3.jpg 700
  printf 'b1.jpg,1000,%s,Nora Whitcomb on the beach\nb2.jpg,2000,%s,Nora Whitcomb again\nb3.jpg,3000,%s,Whitco at dusk\n' \
    "$(crc_of pics/b1.jpg)" "$(crc_of pics/b2.jpg)" "$(crc_of pics/b3.jpg)" > Beach_3.csv
  printf 'nora_whitcomb_01.jpg,500,%s\np2.jpg,600,%s,Whitc\n"x,y.jpg",700,%s,"Nora Whitcomb, posing"\n' \
    "$(crc_of pics/p1.jpg)" "$(crc_of pics/p2.jpg)" "$(crc_of pics/p3.jpg)" > Portraits_3.csv
  printf 'Beach\nPortraits\n' > collections.cfg
  mkdir -p Beach Portraits
  cp pics/b1.jpg Beach/B1.JPG
  cp pics/p1.jpg Portraits/nora_whitcomb_01.jpg
}

test_model_csv_hits_and_near_misses() {
  write_db
  mg -Mc collections.cfg
  expect_rc 0
  expect_contains "$OUT" 'Searching database for "nora whitcomb", threshold is 60 ...'
  expect_contains "$OUT" "4 entries written to MGMC_Nora_Whitcomb_4.csv"
  local log; log=$(cat marigold.log)
  expect_contains "$log" "$(printf '%s\n' \
    "  0 100 Beach  B1.JPG  Nora Whitcomb on the beach" \
    "  0 100 Beach  B2.JPG  Nora Whitcomb again" \
    "(  0  50 Beach  B3.JPG  Whitco at dusk)" \
    "100   0 Portraits  nora_whitcomb_01.jpg  ?" \
    "  0 100 Portraits  X,Y.JPG  Nora Whitcomb, posing")"
  expect_not_contains "$log" "Whitc)"
  expect_file_eq MGMC_Nora_Whitcomb_4.csv "$(printf '%s\n' \
    "B1,1000,Beach: Nora Whitcomb on the beach" \
    "B2,2000,Beach: Nora Whitcomb again" \
    "nora_whitcomb_01,500,Portraits: ?" \
    "\"X,Y\",700,Portraits: Nora Whitcomb, posing")"
  expect_no_file MGMCxxxx.csv
  # Read back (here by -C, which rewrites it), the collection's name and
  # the description form the new description.
  mkdir empty
  mg -C MGMC_Nora_Whitcomb_4.csv empty
  expect_eq "$(sed -n 4p MGMC_Nora_Whitcomb_4.csv)" '"X,Y",700,00000000,"Portraits: Nora Whitcomb, posing"' "line read back"
  # The threshold: "whitcomb nora" scores 86 against "Nora Whitcomb, posing".
  mg -Mc87 -Mm"whitcomb nora" collections.cfg
  expect_contains "$OUT" "3 entries written to MGMC_whitcomb_nora_3.csv"
  expect_contains "$(cat marigold.log)" "(  0  86 Portraits  X,Y.JPG  Nora Whitcomb, posing)"
  mg -Mc86 -Mm"whitcomb nora" collections.cfg
  expect_contains "$OUT" "4 entries written to MGMC_whitcomb_nora_4.csv"
}

test_crcs_ais_file_and_copies() {
  write_db
  mg -MC -Ma -Mp collections.cfg
  expect_rc 0
  expect_contains "$OUT" "Making AIS file Nora Whitcomb.ais"
  expect_contains "$OUT" "Created AIS file with 2 entries"
  expect_contains "$OUT" "2 pics of 4 copied to Nora_Whitcomb/"
  expect_file_eq "Nora Whitcomb.ais" "$(printf '"%s"\n' "$PWD/Beach/B1.JPG" "$PWD/Portraits/nora_whitcomb_01.jpg")"
  expect_eq "$(cd Nora_Whitcomb && ls)" "$(printf 'B1.JPG\nnora_whitcomb_01.jpg')" "copies"
  cmp -s Nora_Whitcomb/B1.JPG pics/b1.jpg || fail "copy of B1 differs"
  expect_eq "$(head -n 1 MGMC_Nora_Whitcomb_4.csv)" "B1,1000,$(crc_of pics/b1.jpg),Beach: Nora Whitcomb on the beach" "line with CRC"
  # Again: the copies are there already and are not replaced, and the old
  # model CSV goes to the wastebasket before the new one takes its name.
  echo old > MGMC_Nora_Whitcomb_4.csv
  echo mine > Nora_Whitcomb/B1.JPG
  mg -MC -Ma -Mp collections.cfg
  expect_rc 0
  expect_contains "$OUT" "0 pics of 4 copied to Nora_Whitcomb/"
  expect_file_eq Nora_Whitcomb/B1.JPG mine
  expect_file_eq MarigoldWaste/MGMC_Nora_Whitcomb_4.csv old
  expect_eq "$(wc -l < MGMC_Nora_Whitcomb_4.csv)" 4 "lines of the new model CSV"
}

test_new_names_number_the_copies_by_their_hit() {
  write_db
  # Five hits; only the second (B1 of "Beach", after A1 of "Album") and
  # the fourth (nora_whitcomb_01) are on disk.
  printf 'a1.jpg,1000,12345678,Nora Whitcomb at home\n' > Album_1.csv
  printf 'Album\nBeach\nPortraits\n' > collections.cfg
  mg -Mcp -MnNEW -dtout collections.cfg
  expect_rc 0
  expect_contains "$OUT" "2 pics of 5 copied to $PWD/out/Nora_Whitcomb/"
  expect_eq "$(cd out/Nora_Whitcomb && ls)" "$(printf 'NEW002.jpg\nNEW004.jpg')" "copies"
  cmp -s out/Nora_Whitcomb/NEW004.jpg pics/p1.jpg || fail "copy NEW004 differs"
  expect_contains "$OUT" "5 entries written to MGMC_NEW_5.csv"
  expect_file_eq MGMC_NEW_5.csv "$(printf '%s\n' \
    "NEW001,1000,Album A1: Nora Whitcomb at home" \
    "NEW002,1000,Beach B1: Nora Whitcomb on the beach" \
    "NEW003,2000,Beach B2: Nora Whitcomb again" \
    "NEW004,500,Portraits nora_whitcomb_01: ?" \
    "NEW005,700,Portraits X,Y: Nora Whitcomb, posing")"
}

test_short_key_matches_nothing_and_the_rename_can_fail() {
  write_db
  mg -Mc -Mmx collections.cfg
  expect_rc 0
  expect_contains "$OUT" "0 entries written to MGMC_x_0.csv"
  expect_file_eq MGMC_x_0.csv ""
  expect_not_contains "$(cat marigold.log)" "(-1"
  # A directory where the final name should go cannot be replaced: the
  # model CSV stays under its temporary name.
  mkdir MGMC_Nora_Whitcomb_4.csv
  mg -Mc collections.cfg
  expect_rc 0
  expect_contains "$OUT" "Couldn't rename MGMCxxxx.csv to MGMC_Nora_Whitcomb_4.csv: "
  expect_eq "$(wc -l < MGMCxxxx.csv)" 4 "lines of the temporary CSV"
}

run_tests
