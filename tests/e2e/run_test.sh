#!/bin/bash
# The program run: log file, banner, early ends and exit codes.
source "$(dirname "$0")/lib.sh"

# expect_fatal_cases "ARGS|ERROR: text" ...: each run ends with exit code 1
# and that last line on the console and in the log.
expect_fatal_cases() {
  local c
  for c in "$@"; do
    # shellcheck disable=SC2086
    mg ${c%%|*}
    expect_rc 1
    expect_eq "$(tail -n 1 <<<"$OUT")" "${c#*|}" "stdout of ${c%%|*}"
    expect_eq "$(tail -n 1 marigold.log)" "${c#*|}" "log of ${c%%|*}"
  done
}

write_db() {  # a config with one collection and its CSV
  printf 'Sunset\n' > collections.cfg
  printf 'sun1.jpg,1000,12345678,first\n' > Sunset_1.csv
}

test_no_arguments_prints_help_and_writes_no_log() {
  mg
  expect_rc 0
  expect_contains "$OUT" "Marigold 1.81 - sort pictures from CSV-Files into paths"
  expect_no_file marigold.log
}

test_log_has_banner_directory_command_line_and_memory() {
  write_db
  mg collections.cfg
  expect_rc 0
  expect_file marigold.log
  local log; log=$(cat marigold.log)
  expect_eq "$(sed -n 1p marigold.log)" "Marigold 1.81 Collection Manager"
  # asctime form: weekday, month, day, time, year.
  sed -n 2p marigold.log | grep -Eq '^[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}$' \
    || fail "second log line is not a start time: $(sed -n 2p marigold.log)"
  expect_eq "$(sed -n 3p marigold.log)" "Working directory: $PWD"
  expect_eq "$(sed -n 4p marigold.log)" "$MARIGOLD collections.cfg "
  tail -n 1 marigold.log | grep -Eq '^Memory used: [0-9]+  [0-9]+$' \
    || fail "last log line is not the memory statistics: $(tail -n 1 marigold.log)"
  expect_contains "$OUT" "Nothing to do !"
}

test_no_log_switch_on_command_line() {
  write_db
  echo "old log" > marigold.log
  mg -l collections.cfg
  expect_rc 0
  expect_file_eq marigold.log "old log"
}

test_no_log_switch_in_config_deletes_log() {
  write_db
  printf -- '-l\nSunset\n' > collections.cfg
  mg collections.cfg
  expect_rc 0
  expect_no_file marigold.log
}

test_fatal_errors_print_error_and_exit_1() {
  write_db
  local cases=(
    "-ejpeg collections.cfg|ERROR: Illegal default extension jpeg : length must be 3"
    "missing.cfg|ERROR: Cannot open configfile missing.cfg"
    "-C -sSunset x|ERROR: switches -s and -C are not allowed together"
  )
  expect_fatal_cases "${cases[@]}"
}

test_club_switch_alone_shows_the_club_help() {
  mg -F
  expect_rc 0
  expect_contains "$OUT" "Switches for splitting Talon Cyberclub CSV:"
  expect_contains "$(cat marigold.log)" "Marigold 1.81 Collection Manager"
}

# An absolute path is a config file or a source path, not a '/' switch:
# /tmp/... is no -t, /home/... no -h.
test_absolute_paths_are_plain_arguments() {
  write_db
  mkdir in
  make_file in/x.jpg 1000
  mg "$PWD/collections.cfg" "$PWD/in"
  expect_rc 0
  expect_contains "$OUT" "Configfile $PWD/collections.cfg contains 1 collections"
  expect_contains "$OUT" "Searching for Pictures in $PWD/in"
  expect_contains "$OUT" "   0 Files Copied"
  mg /tmp
  expect_rc 1
  expect_eq "$(tail -n 1 <<<"$OUT")" "ERROR: Cannot open configfile /tmp"
}

test_extension_from_the_config_head() {
  printf -- '-ejpeg\nSunset\n' > collections.cfg
  printf 'sun1.gif,1000,0,first\n' > Sunset_1.csv
  mg collections.cfg
  expect_rc 1
  expect_eq "$(tail -n 1 <<<"$OUT")" "ERROR: Illegal default extension jpeg : length must be 3"
  # A valid one is the extension the scan looks for.
  mkdir in
  make_file in/sun1.gif 1000
  printf -- '-egif\nSunset\n' > collections.cfg
  printf 'sun1,1000,%s,first\n' "$(crc_of in/sun1.gif)" > Sunset_1.csv
  mg collections.cfg in
  expect_rc 0
  expect_file Sunset/SUN1.GIF
}

test_single_collection_needs_no_config() {
  printf 'sun1.jpg,1000,12345678,first\n' > Sunset_1.csv
  mg -sSunset -dc.
  expect_rc 0
  expect_contains "$(cat marigold.log)" "Processing collections Sunset"
}


# A console that goes away does not end the run: "| head -1" reads one
# line and leaves, and the sort of 3,000 files goes on to its end, with
# every target and the whole log.
test_a_closed_pipe_does_not_end_the_run() {
  mkdir pics
  # Sizes of their own, so that each file is one picture of its size.
  awk 'BEGIN { pad = sprintf("%4000s", "");
               for (i = 1; i <= 3000; i++) { f = sprintf("pics/Photo %04d.jpg", i);
                 printf "%d%s", i, substr(pad, 1, 100 + i) > f; close(f) } }'
  mg -C Set.csv pics
  expect_rc 0
  printf 'Set\n' > collections.cfg
  local first
  first=$("$MARIGOLD" collections.cfg pics 2>"$E2E_TMP/.stderr" | head -1; echo "rc ${PIPESTATUS[0]}")
  expect_eq "$first" "Configfile collections.cfg contains 1 collections
rc 0" "first line and exit code"
  expect_eq "$(find Set -type f | wc -l)" 3000 "pictures copied"
  expect_same "Set/Photo_3000.jpg" "pics/Photo 3000.jpg"
  expect_line "$(cat marigold.log)" "3000 Files Copied"
  expect_line "$(cat marigold.log)" "Completed Set with 3000 pics ! :-)"
  expect_contains "$(tail -n 1 marigold.log)" "Memory used:"
}

run_tests
