#!/bin/bash
# The progress line as a person sees it: runs under tmux, slowed down, and
# what the screen shows during and after them; and that with standard
# error not a terminal no progress text appears anywhere.
source "$(dirname "$0")/lib.sh"

# A collection Test of 100 pictures of 100 KB, all of them in in/.
write_corpus() {
  mkdir -p in
  local i
  for i in $(seq -w 1 100); do
    head -c 102400 /dev/urandom > "in/img$i.jpg"
    printf 'pic%s.jpg,102400,%s,picture %s\n' "$i" "$(crc_of "in/img$i.jpg")" "$i"
  done > Test_100.csv
  printf -- '-u\nTest\n' > collections.cfg
}

# screen_run COMMAND [TERM]: runs COMMAND (a shell command line) alone in a
# fresh detached 120x40 terminal of its own tmux server, which keeps the
# screen when it ends; the exit code lands in rc, and every byte the
# terminal got in raw.  TERM is "screen" unless given; "-" runs without.
TMUX_SOCKET=
screen_run() {
  screen_end
  rm -f rc raw go
  TMUX_SOCKET=$E2E_TMP/tmux.sock
  trap screen_end EXIT
  printf '%s\n' "$1" > run.sh
  local term="TERM=${2:-screen}"
  [ "$2" = - ] && term=
  tmux -S "$TMUX_SOCKET" -f /dev/null new-session -d -x 120 -y 40 \
    "trap : INT; cd '$PWD' && while [ ! -e go ]; do sleep 0.01; done; env -i PATH=$PATH HOME=$HOME $term sh run.sh; echo \$? > rc; sleep 600"
  tmux -S "$TMUX_SOCKET" pipe-pane -o "cat > '$PWD/raw'"
  touch go
}
screen() { tmux -S "$TMUX_SOCKET" capture-pane -p -J -S - -E -; }
screen_end() {
  [ -n "$TMUX_SOCKET" ] && tmux -S "$TMUX_SOCKET" kill-server 2>/dev/null
  TMUX_SOCKET=
}

# slowed CALL COMMAND...: COMMAND with every system call CALL taking 4 ms
# more (strace holds each back), so that a small corpus takes long enough
# to watch.  The leak check does not work under a tracer; the runs without
# one keep it.
slowed() {
  local call=$1
  shift
  echo "env ASAN_OPTIONS=detect_leaks=0 strace -f -o /dev/null -e trace=$call -e inject=$call:delay_enter=4000 $*"
}

# wait_for_line REGEX: polls the screen until its last line matches; the
# line is then in LINE.
wait_for_line() {
  LINE=
  local n=0 last
  while [ ! -s rc ] && [ $n -lt 2000 ]; do
    last=$(screen | grep -v '^$' | tail -1)
    if grep -qE "$1" <<<"$last"; then
      LINE=$last
      return
    fi
    n=$((n + 1))
  done
}

# wait_for_end: waits for the run's exit code; the limit is in seconds, so
# that a loaded machine slowing the traced run does not fail it.
wait_for_end() {
  local end=$((SECONDS + 180))
  while [ ! -s rc ] && [ $SECONDS -lt $end ]; do sleep 0.02; done
  expect_eq "$(cat rc)" 0 "exit code of the run under tmux"
}

# The screen after the run: no progress text left, and every line of the
# sorting whole.
expect_clean_screen() {
  local text bad
  text=$(screen)
  expect_not_contains "$text" "files," "screen after the run"
  expect_not_contains "$text" "Counting files" "screen after the run"
  bad=$(grep -E '^Copied' <<<"$text" | grep -vxE 'Copied img[0-9]{3}\.jpg to /.*/Test/pic[0-9]{3}\.jpg')
  expect_eq "$bad" "" "broken lines on the screen"
}

test_progress_line_on_a_terminal() {
  write_corpus
  screen_run "$(slowed openat "$MARIGOLD" collections.cfg in)"
  wait_for_line '^Sorting: '
  [ -n "$LINE" ] || fail "no progress line while sorting: $(screen | tail -5)"
  grep -qE '^Sorting: [0-9]+ of 100 files, [0-9]+\.[0-9] MB, ([0-9]+\.[0-9]|--) MB/s, ([0-9]+:[0-9]{2}|--:--) left$' <<<"$LINE" ||
    fail "progress line '$LINE'"
  wait_for_end
  expect_clean_screen
  expect_contains "$(screen)" " 100 Files Copied"
  [ "$(ls Test | wc -l)" = 100 ] || fail "not every picture copied"
  expect_not_contains "$(cat marigold.log)" "files," "log"

  # The check on disk of a report run: it looks at each file's size.
  screen_run "$(slowed newfstatat "$MARIGOLD" -ra collections.cfg)"
  wait_for_line '^Checking: '
  grep -qE '^Checking: [0-9]+ of 100 files, ' <<<"$LINE" ||
    fail "no progress line while checking: '$LINE' $(screen | tail -5)"
  wait_for_end
  expect_clean_screen
  expect_contains "$(screen)" "Checking for pics on HD..."
  screen_end
}

# TERM=dumb, or no TERM: the line is drawn with a carriage return and
# blanks, never an escape sequence; the screen is as clean afterwards.
test_progress_line_on_a_terminal_without_escapes() {
  write_corpus
  local term
  for term in dumb -; do
    rm -rf Test
    screen_run "$(slowed openat "$MARIGOLD" collections.cfg in)" "$term"
    wait_for_line '^Sorting: '
    [ -n "$LINE" ] || fail "no progress line with TERM $term: $(screen | tail -5)"
    wait_for_end
    expect_clean_screen
    expect_contains "$(screen)" " 100 Files Copied"
    grep -q $'\r' raw || fail "no carriage return with TERM $term"
    if grep -q $'\033' raw; then fail "an escape sequence with TERM $term"; fi
  done
  screen_end
}

# Ctrl-C on a terminal while pictures are moved: the line is erased, the
# log ends with a line that says so, the shell sees 130, nothing is lost.
test_ctrl_c_on_a_terminal() {
  write_corpus
  mkdir pics && cp in/* pics/
  screen_run "exec $(slowed openat "$MARIGOLD" collections.cfg in)"
  wait_for_line '^Sorting: '
  [ -n "$LINE" ] || fail "no progress line while moving: $(screen | tail -5)"
  tmux -S "$TMUX_SOCKET" send-keys C-c
  local end=$((SECONDS + 60))
  while [ ! -s rc ] && [ $SECONDS -lt $end ]; do sleep 0.02; done
  expect_eq "$(cat rc)" 130 "exit code after Ctrl-C"
  expect_not_contains "$(screen)" "files," "screen after Ctrl-C"
  expect_eq "$(tail -n 1 marigold.log)" "Run interrupted by SIGINT"
  local name
  for name in $(ls pics); do
    cmp -s "in/$name" "pics/$name" || cmp -s "Test/pic${name#img}" "pics/$name" ||
      fail "$name was lost"
  done
  [ "$(ls Test | wc -l)" -lt 100 ] || fail "the run was not interrupted"
  screen_end
}

test_no_progress_text_unless_standard_error_is_a_terminal() {
  write_corpus
  # Standard output on the terminal, standard error into a file.
  screen_run "$(slowed openat "$MARIGOLD" collections.cfg in) 2>err.txt"
  wait_for_end
  expect_file_eq err.txt ""
  expect_not_contains "$(screen)" "files," "screen"
  # Standard error on the terminal, standard output into a file: the line
  # shows, but not in the file or the log.
  rm -rf Test
  screen_run "$(slowed openat "$MARIGOLD" collections.cfg in) >out.txt"
  wait_for_line '^Sorting: '
  [ -n "$LINE" ] || fail "no progress line with the output in a file"
  wait_for_end
  screen_end
  if grep -q $'\r\|\033\|files,' out.txt marigold.log; then
    fail "progress text in the output or the log"
  fi
  expect_contains "$(cat out.txt)" " 100 Files Copied"
  # Neither a terminal: output exactly as ever.
  rm -rf Test
  mg collections.cfg in
  expect_eq "$ERR" "" "standard error"
  expect_eq "$OUT" "$(cat out.txt)" "output without a terminal"
}

run_tests
