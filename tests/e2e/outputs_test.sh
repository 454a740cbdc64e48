#!/bin/bash
# Output files on a full disk: every output the program writes ends the run
# with an error naming the file when a write fails, and the file the user
# had before stays as it was.  What a killed run leaves behind goes with the
# next run.
source "$(dirname "$0")/lib.sh"

# Sunset: three pictures; SUN1 lies in Sunset/ with its description, SUN2
# and SUN3 are missing.  A text havelist lists SUN3.
write_sunset() {
  make_file pics/a.jpg 10000
  make_file pics/b.jpg 20000
  make_file pics/c.jpg 30000
  printf 'sun1.jpg,10000,%s,First one\nsun2.jpg,20000,%s,Second\nsun3.jpg,30000,%s\n' \
    "$(crc_of pics/a.jpg)" "$(crc_of pics/b.jpg)" "$(crc_of pics/c.jpg)" > Sunset_3.csv
  printf 'Sunset\n' > collections.cfg
  mkdir -p Sunset lists
  cp pics/a.jpg Sunset/SUN1.JPG
  printf 'SUN3, 30000, %s\n' "$(crc_of pics/c.jpg)" > lists/mine.txt
  printf '<html>\nINCOMPLETE-TABLE\n' > trade_tp.html
  printf '1,sun2.jpg,alt\r\n' > list.txt
  printf '9507anna_1,100,00000001,Anna\n' > Talon_PCC_xxxx_5120.csv
  mkdir -p out
}

# A partner's report: has SUN2, misses SUN1 and SUN3.  Giving moves it
# away, so each run gets it anew.
write_partner() {
  printf 'Marigold 1.81 Collection Manager Report\nCollection: /home/friend/Sunset\nCSV file:   Sunset_3.csv    1.1.2020 10:00\n\nFiles in Collection:\nSUN2  20000\n\nFiles missing:\nSUN1  10000\nSUN3  30000\n' \
    > partner.txt
}

# Each output: the file it is written to, the arguments that write it and
# marks: "full" for a file the messages name by its full path, "fresh" for
# one the run deletes before it writes it anew (old news filters go, so
# that no part of a longer one remains): it has no old file to keep;
# "appended" for one the run adds to.  A fourth field names the file a run
# that succeeds leaves when it renames the output.
OUTPUTS='have.txt|-H collections.cfg
have.bin|-rHb collections.cfg
Sunset.txt|-ra collections.cfg
Sunset.txt|-ra -rn collections.cfg||Sunset_1-3.txt
summary.txt|-ra -ro collections.cfg
missing.csv|-ra -rx collections.cfg
missing_Sunset_2.csv|-ra -rX collections.cfg
lists/mine.bin|-ra -hb -hlists/mine.txt collections.cfg
Sunset/descript.ion|-rd collections.cfg|full
made_3.csv|-C made.csv pics
tree_3.csv|-CE tree.csv pics
trade.html|-ra -rT collections.cfg
filterA_ALL_2.txt|-ra -rN collections.cfg|fresh
filterB_Sunset_2.txt|-ra -rN collections.cfg|fresh
getlist.txt|-ra -rL collections.cfg
out/ask.txt|-ta -dtout/ collections.cfg partner.txt|full
out/offer.txt|-to -dtout/ collections.cfg partner.txt|full
out/missing.txt|-tm -dtout/ collections.cfg partner.txt|full
out/need.txt|-tg -dtout/ collections.cfg partner.txt|full
zip.log|-tz -tg -dtout/ collections.cfg partner.txt|appended
sun.ais|-Ma -Mmsun collections.cfg
Talon_PCC_1990s_1.csv|-Fd
Talon_L-Port_Renamed_1.csv|-Fc
Talon_PCC_xxxE_1.csv|-Fe'

# expect_failed_write FILE MARKS [disk]: the run ended with the write error
# of FILE and claimed nothing about it.  A file the run appends to starts
# as a copy of the old one, so on a full disk it cannot even be opened.
expect_failed_write() {
  local path=$1 error
  case "$2" in *full*) path="$PWD/$1" ;; esac
  error="ERROR: Can't write $path: No space left on device"
  case "$2 $3" in *appended*disk) error="ERROR: Can't open $path for writing: No space left on device" ;; esac
  expect_rc 1
  expect_contains "$OUT" "$error"
  expect_contains "$(cat marigold.log)" "$error"
  expect_not_contains "$(cat marigold.log)" "Write reportfile $path"
}

test_an_output_that_is_a_full_device_ends_the_run() {
  write_sunset
  local file args marks written
  while IFS='|' read -r file args marks written; do
    CURRENT_TEST="${FUNCNAME[0]} ($file $args)"
    written=${written:-$file}
    rm -f "$file" "$written"
    ln -s /dev/full "$file"
    write_partner
    # shellcheck disable=SC2086
    mg $args
    expect_failed_write "$file" "$marks"
    [ -L "$file" ] || fail "$file is no longer the link"
    [ "$written" = "$file" ] || expect_no_file "$written"
    rm -f "$file"
    # Without the fault the same run completes and writes the file.
    write_partner
    # shellcheck disable=SC2086
    mg $args
    expect_rc 0
    [ -s "$written" ] || fail "$written not written"
  done <<<"$OUTPUTS"
}

# Each output is a link into a 64 KB file system that is full: the new
# file cannot be written, and the old one beside it stays as it was.
test_a_full_disk_keeps_the_old_file() {
  if [ "$(id -u)" != 0 ]; then
    echo "SKIP ${FUNCNAME[0]}: needs root to mount a small tmpfs" >&2
    return
  fi
  write_sunset
  mkdir disk result
  local file args marks written
  while IFS='|' read -r file args marks written; do
    CURRENT_TEST="${FUNCNAME[0]} ($file $args)"
    case "$marks" in *fresh*) continue ;; esac
    written=${written:-$file}
    rm -f "$file" "$written"
    ln -s "$PWD/disk/old" "$file"
    write_partner
    OUT=$(unshare -m sh -c '
      mount -t tmpfs -o size=64k tmpfs disk || exit 99
      printf "old contents\n" > disk/old
      head -c 1M /dev/zero > disk/filler 2>/dev/null
      "$0" "$@" 2>result/stderr
      rc=$?
      ls -A disk > result/names
      cp disk/old result/old
      exit $rc' "$MARIGOLD" $args)
    RC=$?
    if [ "$RC" = 99 ]; then
      echo "SKIP ${FUNCNAME[0]}: cannot mount a tmpfs here" >&2
      return
    fi
    expect_failed_write "$file" "$marks" disk
    expect_eq "$(cat result/stderr)" "" "stderr"
    expect_file_eq result/old "old contents"
    expect_eq "$(cat result/names)" "filler
old" "files on the full disk"
    [ "$written" = "$file" ] || expect_no_file "$written"
    rm -f "$file"
  done <<<"$OUTPUTS"
}

# The log is best effort: a run whose log is cut short (no more than 8 KB
# may be written, or the log is a full device) does its work and ends
# well, and its last console line says why the log is incomplete.
test_a_log_cut_short_is_said_so_at_the_end() {
  local i
  for i in $(seq 1 60); do make_pic "pics/p$i.jpg" $((3000 + i)); done
  for i in $(seq 1 60); do csv_line "pic$i.jpg" "pics/p$i.jpg"; done > Many_60.csv
  printf 'Many\n' > collections.cfg
  OUT=$(bash -c 'trap "" XFSZ; ulimit -f 8; exec "$0" "$@"' "$MARIGOLD" collections.cfg pics 2>&1)
  RC=$?
  expect_rc 0
  expect_eq "$(ls Many | wc -l)" 60 "pictures sorted"
  expect_eq "$(stat -c %s marigold.log)" 8192 "size of the log"
  expect_eq "$(tail -n 1 <<<"$OUT")" "Can't write marigold.log, the log is incomplete: File too large"

  rm -rf Many marigold.log
  ln -s /dev/full marigold.log
  mg collections.cfg pics
  expect_rc 0
  expect_eq "$(tail -n 1 <<<"$OUT")" "Can't write marigold.log, the log is incomplete: No space left on device"
  # A run that ends with an error says it before the error.
  mg nothere.cfg
  expect_rc 1
  expect_contains "$OUT" "Can't write marigold.log, the log is incomplete: No space left on device
ERROR: "
  rm marigold.log
  mg collections.cfg pics
  expect_not_contains "$OUT" "incomplete"
}

# The model CSV is written under a name of its own and renamed when
# complete: a failed write leaves the old model CSV where it was.
test_a_failed_model_csv_keeps_the_old_one() {
  write_sunset
  printf 'old\n' > MGMC_sun_3.csv
  ln -s /dev/full MGMCxxxx.csv
  mg -Mc -Mmsun collections.cfg
  expect_failed_write MGMCxxxx.csv ""
  expect_not_contains "$OUT" "entries written to"
  expect_file_eq MGMC_sun_3.csv old
  expect_no_file MarigoldWaste
  rm MGMCxxxx.csv
  mg -Mc -Mmsun collections.cfg
  expect_rc 0
  expect_eq "$(wc -l < MGMC_sun_3.csv)" 3 "lines of the new model CSV"
}

# A run killed while it puts the havelist on disk leaves its temporary in
# the working directory; the next run there removes it through the
# wastebasket.  A running process's temporary and other names stay.
test_a_killed_runs_temporary_goes_with_the_next_run() {
  if ! strace -o /dev/null true 2>/dev/null; then
    echo "SKIP ${FUNCNAME[0]}: strace cannot trace here" >&2
    return
  fi
  write_sunset
  sh -c 'ASAN_OPTIONS=detect_leaks=0 strace -f -o /dev/null -e trace=fsync \
    -e inject=fsync:signal=SIGKILL "$@"; exit 0' sh "$MARIGOLD" -H collections.cfg >/dev/null 2>&1
  local left
  left=$(ls -A | grep -E '^\.mg-[0-9]+-[0-9]+\.part$')
  [ -n "$left" ] || { fail "the killed run left no temporary"; return; }
  expect_no_file have.txt
  printf 'live' > ".mg-$$-1.part"
  printf 'other' > ".mg-x-1.part"
  mg -H collections.cfg
  expect_rc 0
  expect_contains "$OUT" "Removing $left, left behind by an interrupted run"
  expect_no_file "$left"
  expect_file "MarigoldWaste/$left"
  expect_file_eq ".mg-$$-1.part" live
  expect_file_eq ".mg-x-1.part" other
  [ -s have.txt ] || fail "have.txt not written"
}

run_tests
