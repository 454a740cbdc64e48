#!/bin/bash
# Shell completion in bash, zsh and fish, each shell run non-interactively
# against the completion files of completion/: bash calls the completion
# function with COMP_WORDS set, zsh completes in an interactive shell on a
# pseudo-terminal (zsh_complete.zsh), fish answers `complete -C`.
source "$(dirname "$0")/lib.sh"

COMPLETION_DIR=$(cd "$E2E_DIR/../../completion" && pwd)
SHELLS="bash zsh fish"

# complete_in SHELL LINE: what SHELL offers at the end of LINE, one match
# a line as "match<TAB>description" (bash has no descriptions); quoting
# and the slash behind directories taken off, sorted, without repeats.
complete_in() {
  case $1 in
    bash)
      bash --norc -c '
        source "$1"
        read -ra COMP_WORDS <<<"$2"
        [[ $2 == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$2 COMP_POINT=${#2}
        _marigold marigold "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}" 2>/dev/null
        [ ${#COMPREPLY[@]} -eq 0 ] || printf "%s\n" "${COMPREPLY[@]}"' \
        _ "$COMPLETION_DIR/marigold.bash" "$2" ;;
    zsh)
      zsh -f "$E2E_DIR/zsh_complete.zsh" "$COMPLETION_DIR" "$E2E_TMP/zsh.out" "$2" &&
        cat "$E2E_TMP/zsh.out" ;;
    fish)
      fish --no-config -c 'source $argv[1]; complete -C$argv[2]' \
        "$COMPLETION_DIR/marigold.fish" "$2" ;;
  esac | sed 's/\\\(.\)/\1/g; s|/\t|\t|; s|/$||' | sort -u
}

# matches_in SHELL LINE: the matches alone.
matches_in() { complete_in "$@" | cut -f1; }

# A directory of config files, CSVs, other files and directories with
# blanks and accents in their names.
make_fixture() {
  mkdir -p "my pictures" "Müller" incoming/old
  touch collections.cfg "other one.cfg" notes.txt Talon_PCC_0042_x.csv ./-odd.cfg
}

# Each case: a command line, then the matches every shell must offer
# (space-separated: "~" stands for a blank in a name), or "none".
test_words_complete_in_every_shell() {
  make_fixture
  local shell line want got word
  while IFS='|' read -r line want; do
    [ -n "$line" ] || continue
    for shell in $SHELLS; do
      got=$(matches_in "$shell" "$line")
      if [ "$want" = none ]; then
        expect_eq "$got" "" "$shell: matches for '$line'"
        continue
      fi
      for word in $want; do
        word=${word//\~/ }
        expect_line "$got" "$word" "$shell: matches for '$line'"
      done
    done
  done <<'CASES'
marigold -r|-ra -rh -rm -rH -rT -rx -rX -rS -ro
marigold -ra|-rax -raS -rao
marigold -rH|-rHv -rHs -rHb -rHo
marigold -rT|-rTv -rTx
marigold -t|-ta -to -tm -tg -tz -tZ -tw
marigold -tZgi|none
marigold -Mmvera|none
marigold -F|-Fd -Fy -Fc -Fe -Fo -Fn
marigold -C|-CE -Ce -Cc -Cu -Ca -Cr
marigold -x|-xi -xu -xb
marigold -H|-Hv -Hb
marigold -Hv|none
marigold -d|-dc -dC -dr -dp -db -dw -dt -ds -dN
marigold -dp|-dpmy~pictures -dpMüller -dpincoming
marigold -dtmy|-dtmy~pictures
marigold -dNinc|-dNincoming
marigold -dpincoming/|-dpincoming/old
marigold -hcol|-hcollections.cfg
marigold -|-m -v -E -d -r -t -M -C -F --help --version --gallery
marigold --|--help --version --gallery --link= --relink --dry-run --json --runs --undo --empty-wastebasket
marigold --gallery=inc|--gallery=incoming
marigold --l|--link=
marigold --link=|--link=copy --link=reflink --link=hard --link=symbolic
marigold --link=h|--link=hard
marigold --link=x|none
marigold --undo=no|--undo=notes.txt
marigold --undo=inc|--undo=incoming
marigold --undo=incoming/|--undo=incoming/old
marigold --empty-wastebasket=|none
marigold |collections.cfg other~one.cfg my~pictures Müller incoming
marigold -m collections.cfg |my~pictures Müller incoming
marigold -t collections.cfg |notes.txt other~one.cfg incoming
marigold -C |Talon_PCC_0042_x.csv incoming
marigold -Fd |Talon_PCC_0042_x.csv
CASES
}

# An interactive bash on a terminal (tmux): what TAB puts on the line.
# Each case types a word, TAB, then "X": a blank is escaped, a directory
# behind a switch gets its slash and no space (the path goes on), a config
# file gets a space, a long option that must have a value gets its "=" and
# no space.
test_bash_on_a_terminal() {
  make_fixture
  local sock=$E2E_TMP/tmux.sock typed want last
  # wait_for_last_line TEXT: up to 30 s, until the screen's last line is
  # TEXT; the last line is then in last.
  wait_for_last_line() {
    local deadline=$((SECONDS + 30))
    while true; do
      last=$(tmux -S "$sock" capture-pane -p | grep -v '^$' | tail -1)
      [ "$last" = "$1" ] || [ $SECONDS -ge $deadline ] && return
      sleep 0.05
    done
  }
  printf 'PS1="$ "\nsource %q\n' "$COMPLETION_DIR/marigold.bash" > "$E2E_TMP/rc.bash"
  tmux -S "$sock" -f /dev/null new-session -d -x 150 -y 20 \
    "cd '$PWD' && env -i PATH=$PATH HOME=$E2E_TMP TERM=screen bash --noprofile --rcfile $E2E_TMP/rc.bash -i"
  wait_for_last_line "\$"
  while IFS='|' read -r typed want; do
    tmux -S "$sock" send-keys -l -- "$typed"
    tmux -S "$sock" send-keys Tab
    tmux -S "$sock" send-keys -l X
    wait_for_last_line "\$ $want"
    expect_eq "$last" "\$ $want" "the line after TAB on '$typed'"
    tmux -S "$sock" send-keys C-u
  done <<'CASES'
marigold -dpm|marigold -dpmy\ pictures/X
marigold -dtinc|marigold -dtincoming/X
marigold coll|marigold collections.cfg X
marigold collections.cfg inc|marigold collections.cfg incoming/X
marigold -rT|marigold -rTX
marigold --dry|marigold --dry-run X
marigold --li|marigold --link=X
marigold --link=h|marigold --link=hard X
marigold --undo=inc|marigold --undo=incoming/X
marigold --undo=not|marigold --undo=notes.txt X
CASES
  tmux -S "$sock" kill-server 2>/dev/null
}

# What must not be offered: other files for the config file, files where
# directories are wanted, switches behind a family's own letter.
test_words_not_offered() {
  make_fixture
  local shell got
  for shell in $SHELLS; do
    got=$(matches_in "$shell" "marigold ")
    expect_not_contains "$got" "notes.txt" "$shell: config file candidates"
    expect_not_contains "$got" "Talon_PCC" "$shell: config file candidates"
    got=$(matches_in "$shell" "marigold collections.cfg ")
    expect_not_contains "$got" ".cfg" "$shell: source path candidates"
    expect_not_contains "$got" "notes.txt" "$shell: source path candidates"
    got=$(matches_in "$shell" "marigold -r")
    expect_not_contains "$got" "-rI" "$shell: -r letters (-rI stands only in a config line)"
    expect_not_contains "$got" "-m" "$shell: -r letters"
  done
}

# zsh and fish show a one-line description beside each switch and letter.
test_descriptions() {
  local shell got
  for shell in zsh fish; do
    got=$(complete_in "$shell" "marigold -r")
    expect_contains "$(grep '^-ra' <<<"$got")" "all five sections" "$shell: -ra"
    got=$(complete_in "$shell" "marigold -")
    expect_contains "$(grep '^-m' <<<"$got")" "move files" "$shell: -m"
    got=$(complete_in "$shell" "marigold -d")
    expect_contains "$(grep '^-dt' <<<"$got")" "output directory for trading" "$shell: -dt"
    got=$(complete_in "$shell" "marigold --")
    expect_contains "$(grep '^--version' <<<"$got")" "version" "$shell: --version"
    expect_contains "$(grep '^--dry-run' <<<"$got")" "change nothing on disk" "$shell: --dry-run"
    got=$(complete_in "$shell" "marigold --link=")
    expect_contains "$(grep '^--link=hard' <<<"$got")" "hard link" "$shell: --link=hard"
  done
}

# Every switch and letter the help texts name, and those they leave out,
# and every long option of the program's table of long switches, is
# offered by every shell, so that the completion cannot fall behind the
# program.  A long option that must have a value is offered with its "=".
test_every_switch_of_the_help_texts_is_offered() {
  local helps word family shell missing= long
  helps=$("$MARIGOLD"; "$MARIGOLD" -r; "$MARIGOLD" -t; "$MARIGOLD" -M; "$MARIGOLD" -F)
  long=$(grep -oE '^ *\{"[a-z-]+", k(No|Optional)?Value' "$E2E_DIR/../../app/options.cc" |
    sed -E 's/^ *\{"([a-z-]+)", kValue$/--\1=/; s/^ *\{"([a-z-]+)", k.*/--\1/')
  expect_line "$long" "--link=" "long options read from the table of long switches"
  expect_line "$long" "--dry-run" "long options read from the table of long switches"
  declare -A offered
  for shell in $SHELLS; do
    offered[$shell:-]=$(matches_in "$shell" "marigold -")
    for family in r t M C F x d H K L; do
      offered[$shell:$family]=$(matches_in "$shell" "marigold -$family")
    done
  done
  for word in $(grep -oE '^  -[A-Za-z_]+' <<<"$helps" | sort -u) \
      -u -w -R -T -D -_ -p -P -dC -dt -ds -dN -xi -xu -xb -Cu -rL -rN -rr --help $long; do
    family=${word:1:1}
    for shell in $SHELLS; do
      case $word in
        --*) grep -qxF -- "$word" <<<"${offered[$shell:-]}" || missing="$missing $shell:$word" ;;
        *)
          if [ -n "${offered[$shell:$family]+set}" ] && [ ${#word} -gt 2 ]; then
            grep -qxF -- "${word:0:3}" <<<"${offered[$shell:$family]}" ||
              missing="$missing $shell:${word:0:3}"
          else
            grep -qxF -- "${word:0:2}" <<<"${offered[$shell:-]}" ||
              missing="$missing $shell:${word:0:2}"
          fi ;;
      esac
    done
  done
  expect_eq "$missing" "" "switches not offered"
}

run_tests
