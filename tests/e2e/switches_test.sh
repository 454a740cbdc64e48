#!/bin/bash
# Switches on the command line: the help texts byte for byte, fatal errors
# with their exit code, and that a run ending in a switch error leaves the
# directory as it was.
source "$(dirname "$0")/lib.sh"

# mg_raw ARGS...: like mg, but keeps stdout byte for byte in $E2E_TMP/out.
mg_raw() {
  "$MARIGOLD" "$@" >"$E2E_TMP/out" 2>"$E2E_TMP/.stderr"
  RC=$?
  OUT=$(cat "$E2E_TMP/out")
  ERR=$(cat "$E2E_TMP/.stderr")
  if grep -q -E 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$E2E_TMP/.stderr"; then
    fail "sanitizer report from marigold $*: $ERR"
  fi
}

# expect_out_bytes FILE: the whole stdout of the last mg_raw equals FILE.
expect_out_bytes() {
  cmp -s "$E2E_TMP/out" "$1" || fail "stdout differs from $(basename "$1"):
$(diff "$1" "$E2E_TMP/out" | head -20)
(od of the last bytes: $(tail -c 16 "$E2E_TMP/out" | od -c | head -2))"
}

# listing: every entry below the work directory except "marigold.log",
# files with their checksum.
listing() {
  find . -mindepth 1 ! -path ./marigold.log | sort | while read -r f; do
    if [ -f "$f" ]; then echo "$f $(cksum < "$f")"; else echo "$f/"; fi
  done
}
snapshot() { listing > "$E2E_TMP/before"; }
# expect_dir_unchanged: nothing but "marigold.log" was written since snapshot.
expect_dir_unchanged() {
  expect_eq "$(listing)" "$(cat "$E2E_TMP/before")" "work directory after marigold $*"
}

# The help texts.  A here-document cannot end without a line break, so each
# writer says how the text ends.
write_main_help() {
  printf '%s' "$(cat <<'HELP'

Marigold 1.81 - sort pictures from CSV-Files into paths
Homepage: https://marigold.example.org/ 
marigold [switches] configfile [sourcepaths]
Switches:
  -m     'm'ove files (erase source files)
  -v     more messages ('v'erbose)
  -a     check 'a'll files (regardless of extension)
  -l     don't write 'l'ogfile
  -H[vb] write list of files you 'h'ave to "have.txt" (no copy/move)
  -hNAME import list of files you 'h'ave (multiple possible)
  -sNAME process 's'ingle collection NAME (no config file)
  -exyz  set file 'e'xtension to xyz (instead of jpg)
  -b /-B always delete 'b'ad files / ignore them completely
  -E     remove 'e'xtra files from collection (after trying to identify them)
  -K[r]  'k'ill duplicate CSV-Files (-Kr: rename al CSVs to correct names)
  -L[e]  'L'owercase file names (-Le: lowercase only file extensions)
  -dcDIR set directory for CSV-files    to DIR (instead of path of config file)
  -drDIR set directory for report files to DIR (instead of current path)
  -dpDIR set target directory for pics  to DIR (instead of current path)
  -dbDIR set target directory for bad pics to DIR (instead of "BadPictures")
  -dwDIR set target directory for wastebasket,  -w don't delete to wastebasket
  -r /-t help on 'r'eports / 't'rading |  a: all files  u: update only CRCs)
  -M /-F help on 'M'odel Collections and CSV creation / splitting Talon-CSVs
HELP
)" > "$E2E_TMP/main_help"
}

write_reports_help() {
  printf '%s' "$(cat <<'HELP'

Marigold 1.81 - sort pictures from CSV-Files into paths
Switches for reports:
  -r[...] create reports:
  -rM     Ledgerwise-Style
  -rh -rm Files you have / miss
  -ri -re incorrect / extra Files
  -rs     Summary
  -ra   = -rhmies
  -rA     report ALL collections (even empty ones)
  -rb     brief (don't include picture descriptions)
  -rc     perform CRC-Check (NOT necessary usually !)
  -rf     freshen reports (write only those with pics copied)
  -rd -rD create descript.ion for ACDSee / as hidden files
  -rE     don't create empty reports
  -rH     write list of files you have to "have.txt"
  -rHv      "  (include descriptions)
  -rHs      "  (no comments for database import)
  -rHb      "  create binary havelist "have.bin"
  -rR     recurse collection for report (not recommended !)
  -rS     print verbose summary
  -ro     output summary to summary.txt
  -rx -rX export all missings to "missing.csv" / "missing_COLLECTION.csv"
  -rT     create HTML tables (for my homepage ;-) )
  -rn     add numbers of have/all to the report names
HELP
)" > "$E2E_TMP/reports_help"
}

write_trading_help() {
  printf '%s\n\n' "$(cat <<'HELP'

Marigold 1.81 - sort pictures from CSV-Files into paths

marigold [switches] configfile tradingfile
Switches for trading:
  -t[aomgzAOMGZrbfFw]  trading mode:
  -t      give help on trading
  -dt     set output directory for trading
  -ds     set source directory for giving
  -ta     make list of files to 'a'sk for
  -to     make list of files to 'o'ffer
  -tm     make list of files 'm'issing in both collections
  -tgNR   copy NR files for 'g'iving
  -tzNR   put these files in Zips with NR pics each
          (NR >= 500: make Zips of max NR kilobyte)
  -tZname set basename for Zips (default: "give")
  -tA, -tO, -tM, -tG   use verbose names for files created
  -tr     choose pics at 'r'andom
  -tb     choose pics 'b'ackwards (from the end of collection)
  -tf     'f'ake: don't copy pics
  -tF      " (don't check if source files can be found)
  -tw     trade 'w'hole collections by names (not trading files)
HELP
)" > "$E2E_TMP/trading_help"
}

write_model_help() {
  printf '%s\n\n' "$(cat <<'HELP'

Marigold 1.81 - sort pictures from CSV-Files into paths

marigold [switches] configfile
Switches for model collections:
  -M[acCp123456789m"Model name"]
  -M      give help on model collection
  -Ma     create a AIS file for ACDSee 2.4
  -Mc     create a CSV (without CRCs)
  -MC     create a CSV (with CRCs)
  -Mp     copy pictures that fit
  -dt     set target directory for copy
  -M50    set fuzzy threshold to 50% (20-100, default 60)
  -MmVera_Castellano    specify model to search for
  -Mm"Vera Castellano"  (use quotes for spaces)
  -MnNEWNAME  rename pictures to NEWNAMExxx.jpg

  -C[ecar] NAME PATH  create/update CSV file NAME from PATH
  -Ce        existing pics only
  -Cc        rebuild all CRCs
  -Ca        all files (not only jpg)
  -Cr        recurse path (without creating an E-CSV)
  -CE     create E-CSV (no update)   -CEa  (all files)
HELP
)" > "$E2E_TMP/model_help"
}

write_club_help() {
  printf '%s\n\n' "$(cat <<'HELP'

Marigold 1.81 - sort pictures from CSV-Files into paths

marigold [switches] base_CSV
Switches for splitting Talon Cyberclub CSV:

  -F      give help on splitting Talon Cyberclub CSV
  -Fd     split by decade
  -Fy     split by year
  -Fc     split by category (L-Port, L-Head, Cover, Big Centerfold, Dapple-Data
  -Fcd    split by category and L-Port by decade
  -Fo     create L-Port CSV with original names
  -Fod     " , split by decade
  -Fe     create a E-CSV (\decade\year)
  -Fed    create a E-CSV (\decade)
  -Fey    create a E-CSV (\year)
  -FnCSV_NAME   define CSV to split (default: find automatically)

  base_CSV    remove all portfolios that are identical in the base CSV
HELP
)" > "$E2E_TMP/club_help"
}

write_helps() { write_main_help; write_reports_help; write_trading_help; write_model_help; write_club_help; }

test_no_arguments_prints_the_main_help() {
  write_helps
  mg_raw
  expect_rc 0
  expect_out_bytes "$E2E_TMP/main_help"
  expect_eq "$ERR" "" "stderr"
  expect_eq "$(ls -A)" "" "work directory"
}

test_version_prints_name_and_version_alone() {
  printf 'Marigold 1.81\n' > "$E2E_TMP/version"
  mg_raw --version
  expect_rc 0
  expect_out_bytes "$E2E_TMP/version"
  expect_eq "$ERR" "" "stderr"
  expect_eq "$(ls -A)" "" "work directory"
}

# Each case: the expected text, then the arguments.
test_help_texts() {
  write_helps
  local cases=(
    "main_help|-q"
    "main_help|-"
    "main_help|-Cx"
    "main_help|-dz/tmp"
    "main_help|-d"
    "main_help|--help"
    "main_help|-- config.cfg"
    "main_help|-m --help config.cfg"
    "main_help|-m -v -Z config.cfg"
    "reports_help|-r"
    "reports_help|-rhq config.cfg"
    "trading_help|-t"
    "trading_help|config.cfg -tq"
    "model_help|-M"
    "model_help|-M101"
    "model_help|-M5"
    "club_help|-Fx"
    "club_help|-Fdz base.csv"
  )
  local c text args
  set -f  # the words are passed as written, wildcards included
  for c in "${cases[@]}"; do
    text=${c%%|*}
    args=${c#*|}
    # shellcheck disable=SC2086
    mg_raw $args
    CURRENT_TEST="test_help_texts ($args)"
    expect_rc 0
    expect_out_bytes "$E2E_TMP/$text"
    expect_eq "$ERR" "" "stderr"
    expect_eq "$(ls -A)" "" "work directory"
  done
}

# Each case: the arguments, then the error text.
test_switch_errors_end_with_exit_code_1() {
  local long250 dir
  long250=$(printf 'n%.0s' $(seq 250))
  dir="/$(printf 'd%.0s' $(seq 248))"
  local cases=(
    "-rI|-rI must stand in a line of its own"
    "-rhI config.cfg|-rI must stand in a line of its own"
    "-dc|no space is allowed between -dx switch and directory"
    "-dr|no space is allowed between -dx switch and directory"
    "-p|Empty prefix not allowed (probably space inserted after -p)"
    "-P|Empty prefix not allowed (probably space inserted after -p)"
    "-hnothing*.txt|No havelists found matching -hnothing*.txt
"
    "-m -v -Mm$long250 config.cfg|Value of switch -Mm is too long (at most 249 characters)"
    "-tZ$long250|Value of switch -tZ is too long (at most 249 characters)"
    "-e$long250|Value of switch -e is too long (at most 249 characters)"
    "-dp$dir config.cfg|Value of switch -dp is too long (at most 249 characters)"
  )
  local c args
  set -f
  for c in "${cases[@]}"; do
    args=${c%%|*}
    # shellcheck disable=SC2086
    mg_raw $args
    CURRENT_TEST="test_switch_errors_end_with_exit_code_1 (${args:0:40})"
    expect_rc 1
    printf 'ERROR: %s\n' "${c#*|}" > "$E2E_TMP/expected"
    expect_out_bytes "$E2E_TMP/expected"
    expect_eq "$(ls -A)" "" "work directory"
  done
}

test_tilde_without_home_is_an_error() {
  OUT=$(env -u HOME "$MARIGOLD" -dc~/csv config.cfg 2>&1)
  RC=$?
  expect_rc 1
  expect_eq "$OUT" "ERROR: Can't resolve directory name ~/csv - HOME not set ?"
  expect_eq "$(ls -A)" "" "work directory"
}

# A switch error after valid switches, with files present: nothing is
# created, changed or deleted, whichever switches came before.
test_switch_error_leaves_the_directory_alone() {
  mkdir -p src csv
  make_file src/a.jpg 1000
  make_file csv/Sunset_2.csv 40
  echo "Sunset" > config.cfg
  snapshot
  local args
  set -f
  for args in \
      "-m -dpout -dwbin -dbbad -rT -H config.cfg src -rI" \
      "-m -dccsv -dC$PWD/done -rx config.cfg src -P" \
      "-m -dpout -dc" \
      "-m -tg20 -dtgive config.cfg other.txt -hmissing_list*"; do
    # shellcheck disable=SC2086
    mg_raw $args
    CURRENT_TEST="test_switch_error_leaves_the_directory_alone ($args)"
    expect_rc 1
    expect_contains "$OUT" "ERROR: "
    expect_dir_unchanged "$args"
  done
}

# A matching -h pattern and a directory value are accepted: the run goes
# on to the help that the missing config file name calls for.
test_valid_switches_are_accepted() {
  write_helps
  touch have1.txt have2.txt
  mg_raw -m -v "-hhave*.txt" -dr/tmp/reports -dc~/csv -rhmies -tg20z600 -M75a \
      -xb3 -xb4 -pLWCM -PNew -K -Kr -L -Le -u -w -R -T -D -_ -b40 -B -E -eJPG
  expect_rc 0
  expect_out_bytes "$E2E_TMP/main_help"
  expect_eq "$(ls -A | sort | tr '\n' ' ')" "have1.txt have2.txt " "work directory"
}

run_tests
