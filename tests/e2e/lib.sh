# Shared helpers for the end-to-end suites.  A suite is a bash script
# named *_test.sh that sources this file, defines functions named test_*
# and ends with "run_tests".  ctest passes the marigold binary as $1.
# Each test function runs in a fresh temporary directory, $E2E_TMP/work
# (its cwd); files the harness keeps for itself live in $E2E_TMP.

MARIGOLD=${1:?usage: $0 path/to/marigold}
MARIGOLD=$(cd "$(dirname "$MARIGOLD")" && pwd)/$(basename "$MARIGOLD")
E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
FAILURES=0
CURRENT_TEST=

fail() {
  echo "FAIL [$CURRENT_TEST]: $*" >&2
  echo x >> "$E2E_TMP/.failures"
}

# mg ARGS...: runs marigold; sets OUT (stdout), ERR (stderr) and RC.
mg() {
  OUT=$("$MARIGOLD" "$@" 2>"$E2E_TMP/.stderr")
  RC=$?
  ERR=$(cat "$E2E_TMP/.stderr")
  # A sanitizer report is a failure whatever the exit code.
  if grep -q -E 'ERROR: (Address|Leak)Sanitizer|WARNING: ThreadSanitizer|runtime error:' "$E2E_TMP/.stderr"; then
    fail "sanitizer report from marigold $*: $ERR"
  fi
}

expect_rc() {  # expect_rc N
  [ "$RC" = "$1" ] || fail "exit code $RC, expected $1 (stdout: $OUT)"
}

expect_eq() {  # expect_eq ACTUAL EXPECTED [what]
  [ "$1" = "$2" ] || fail "${3:-value} differs:
--- expected
$2
--- actual
$1"
}

expect_contains() {  # expect_contains TEXT NEEDLE [what]
  case "$1" in
    *"$2"*) ;;
    *) fail "${3:-output} lacks '$2':
$1" ;;
  esac
}

expect_not_contains() {  # expect_not_contains TEXT NEEDLE [what]
  case "$1" in
    *"$2"*) fail "${3:-output} should not contain '$2':
$1" ;;
  esac
}

expect_file() { [ -e "$1" ] || fail "missing file $1"; }
expect_no_file() { [ ! -e "$1" ] || fail "file $1 should not exist"; }

# expect_file_eq FILE EXPECTED-TEXT: compares the whole file.
expect_file_eq() {
  if [ ! -f "$1" ]; then fail "missing file $1"; return; fi
  expect_eq "$(cat "$1")" "$2" "file $1"
}

# make_file NAME SIZE: a file of SIZE random bytes.
make_file() {
  mkdir -p "$(dirname "$1")"
  head -c "$2" /dev/urandom > "$1"
}

# crc_of FILE: the CRC-32 in upper-case hex, 8 digits (from gzip's trailer).
crc_of() {
  gzip -c < "$1" | tail -c 8 | head -c 4 | od -An -tx4 | tr -d ' \n' | tr a-f A-F
}

# make_pic FILE SIZE: random bytes ending in the JPEG end marker.
make_pic() {
  mkdir -p "$(dirname "$1")"
  { head -c $(($2 - 2)) /dev/urandom; printf '\377\331'; } > "$1"
}

# csv_line NAME FILE [DESCRIPTION]: the CSV line of FILE under NAME; "?"
# is the CSV's own word for no description.
csv_line() {
  printf '%s,%d,%s,%s\n' "$1" "$(stat -c %s "$2")" "$(crc_of "$2")" "${3:-?}"
}

# write_sunset_and_lakes: two collections, Sunset (sun1, sun2) and Lakes
# (lake1), with their CSVs and collections.cfg; pics/ holds the pictures
# under other names, so that only their content identifies them.
write_sunset_and_lakes() {
  make_pic pics/p1 3000
  make_pic pics/p2 4000
  make_pic pics/p3 5000
  { csv_line sun1.jpg pics/p1 "First"; csv_line sun2.jpg pics/p2; } > Sunset_2.csv
  csv_line lake1.jpg pics/p3 > Lakes_1.csv
  printf -- '-u\nSunset\nLakes\n' > collections.cfg
}

# expect_line TEXT LINE [what]: LINE is one whole line of TEXT.
expect_line() {
  grep -qxF -- "$2" <<<"$1" || fail "${3:-output} lacks the line '$2':
$1"
}

# expect_no_forged_lines: neither the console output ($OUT) nor marigold.log
# holds a control byte (but line ends) or a line forged to look like an
# error, as a name from another person's archive or trading file could.
expect_no_forged_lines() {
  local text
  for text in "$OUT" "$(cat marigold.log)"; do
    if LC_ALL=C grep -q $'[\x01-\x09\x0b-\x1f\x7f]' <<<"$text"; then
      fail "a control byte reached the output: $(cat -v <<<"$text")"
    fi
    if grep -q '^ERROR: forged' <<<"$text"; then fail "a forged line: $text"; fi
  done
}

# expect_same FILE COPY: the bytes are equal.
expect_same() {
  cmp -s "$1" "$2" || fail "$1 differs from $2"
}

run_tests() {
  local t
  for t in $(declare -F | awk '{print $3}' | grep '^test_'); do
    CURRENT_TEST=$t
    E2E_TMP=$(mktemp -d)
    export E2E_TMP
    mkdir "$E2E_TMP/work" "$E2E_TMP/home"
    # Journals and anything else a run keeps for its user stay in the
    # test's own directory, never in the real home.
    export HOME="$E2E_TMP/home" XDG_STATE_HOME="$E2E_TMP/state"
    (cd "$E2E_TMP/work" && "$t")
    local sub=$?
    [ $sub -eq 0 ] || fail "test function exited with $sub"
    # Failures inside the subshell are counted through a marker file.
    if [ -f "$E2E_TMP/.failures" ]; then
      FAILURES=$((FAILURES + $(wc -l < "$E2E_TMP/.failures")))
    fi
    rm -rf "$E2E_TMP"
  done
  if [ "$FAILURES" -ne 0 ]; then
    echo "$FAILURES failure(s)" >&2
    exit 1
  fi
  echo "all tests of $(basename "$0") passed"
}
