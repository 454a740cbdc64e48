# bash completion for marigold                             -*- shell-script -*-
# Installed as share/bash-completion/completions/marigold.  Switches take
# their value without a space (-dpDIR, -hFILE), and the families -r, -t,
# -M, -C, -F and -x take several letters in one word (-rao).
#
# The same switches, with what each does, are in _marigold (zsh) and
# marigold.fish (fish); a new switch goes into all three.

# Long options.  A new one is added here, in _marigold and in marigold.fish.
# One that must have a value is offered with its "=" (--link=).  One whose
# value can be completed gets a case in _marigold_long_value: bash splits
# the word at "=", so the value is the word after an "=" word that follows
# the option.
_marigold_long_options="--help --version --gallery --link= --relink --dry-run
  --json --runs --undo --empty-wastebasket"

# The letters of each family; a letter that takes the rest of the word as
# a name (-tZ, -Mm, -Mn, -Fn) ends the completion of its word.
_marigold_letters() {
  case $1 in
    r) echo "M C h m i e s a A b c d D E f H L n N o r R S T x X" ;;
    t) echo "a A o O m M g G z Z r b f F w" ;;
    M) echo "a c C p m n" ;;
    C) echo "E e c u a r" ;;
    F) echo "d y c e o n" ;;
    x) echo "i u b" ;;
    H) echo "v b" ;;
    K) echo "r" ;;
    L) echo "e" ;;
    d) echo "c C r p b w t s N" ;;
  esac
}

# The value of a long option behind its "=": $1 the option, $2 what is
# typed of the value, $3 what goes before each match (the option and its
# "=" where they are in the same word).
_marigold_long_value() {
  local word
  compopt -o nospace 2>/dev/null
  case $1 in
    --gallery)
      while IFS= read -r word; do
        COMPREPLY+=("$3$(printf '%q' "$word/")")
      done < <(compgen -d -- "$2") ;;
    --link)
      compopt +o nospace 2>/dev/null
      for word in $(compgen -W "copy reflink hard symbolic" -- "$2"); do
        COMPREPLY+=("$3$word")
      done ;;
    --undo)
      # A journal file, by its name or path.
      while IFS= read -r word; do
        [ -d "$word" ] && word=$word/
        COMPREPLY+=("$3$(printf '%q' "$word")")
      done < <(compgen -f -- "$2")
      # A file ends the word; a directory goes on.
      [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} != */ ]] && compopt +o nospace 2>/dev/null ;;
  esac
}

_marigold() {
  local cur=${COMP_WORDS[COMP_CWORD]} word letter family i
  COMPREPLY=()
  # Where "=" breaks words (as readline has it) the value of a long option
  # is a word of its own; otherwise it is the rest of the word, after the
  # option.
  if [ "$cur" = "=" ] && [[ ${COMP_WORDS[COMP_CWORD-1]} == --?* ]]; then
    _marigold_long_value "${COMP_WORDS[COMP_CWORD-1]}" "" ""
    return
  elif [ "${COMP_WORDS[COMP_CWORD-1]}" = "=" ] &&
       [[ ${COMP_WORDS[COMP_CWORD-2]} == --?* ]]; then
    _marigold_long_value "${COMP_WORDS[COMP_CWORD-2]}" "$cur" ""
    return
  elif [[ $cur == --?*=* ]]; then
    _marigold_long_value "${cur%%=*}" "${cur#*=}" "${cur%%=*}="
    return
  fi
  case $cur in
    --*)
      mapfile -t COMPREPLY < <(compgen -W "$_marigold_long_options" -- "$cur")
      # An option that must have a value goes on with it (--link=).
      [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
      return ;;
    -d[cCrpbwtsN]*)
      # A directory directly behind the switch.
      local dir=${cur:3} prefix=${cur:0:3}
      compopt -o nospace 2>/dev/null
      while IFS= read -r word; do
        COMPREPLY+=("$(printf '%q' "$prefix$word/")")
      done < <(compgen -d -- "$dir")
      return ;;
    -h?*)
      # A havelist file or pattern.
      compopt -o nospace 2>/dev/null
      while IFS= read -r word; do
        [ -d "$word" ] && word=$word/
        COMPREPLY+=("$(printf '%q' "-h$word")")
      done < <(compgen -f -- "${cur:2}")
      return ;;
    -[rtMCFxHKLd]*)
      family=${cur:1:1}
      # Stop behind a name (-tZgive), a number of -M (-M75) or a letter
      # word of the one-letter families (-Hv, -Kr, -Le, -dp).
      case $family in
        t) [[ ${cur:2} == *Z* ]] && return ;;
        M) [[ ${cur:2} == *[mn]* ]] && return ;;
        F) [[ ${cur:2} == *n* ]] && return ;;
        H|K|L|d) [ ${#cur} -gt 2 ] && return ;;
      esac
      compopt -o nospace 2>/dev/null
      # -rH takes v, s and b behind it, -rT takes v.
      local more=
      [ "$family" = r ] && case $cur in *H) more="v s b" ;; *T) more=v ;; esac
      for letter in $(_marigold_letters "$family") $more; do
        COMPREPLY+=("$cur$letter")
      done
      return ;;
    -*)
      mapfile -t COMPREPLY < <(compgen -W "-m -v -a -l -H -h -s -e -b -B -E -K -L -u -w
        -R -T -D -_ -p -P -d -r -t -M -C -F -x $_marigold_long_options" -- "$cur")
      return ;;
  esac

  # A plain word: its place among the plain words before it, and the
  # tools that change what those words are.
  local plain=0 mode=sort
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    case $word in
      -t*) mode=trade ;;
      -C*) mode=csv ;;
      -F*) mode=club ;;
      -*) ;;
      *) plain=$((plain + 1)) ;;
    esac
  done
  compopt -o filenames 2>/dev/null
  case $mode:$plain in
    csv:0|club:*) mapfile -t COMPREPLY < <(compgen -f -X '!*.[cC][sS][vV]' -- "$cur"; compgen -d -- "$cur") ;;
    trade:0|sort:0) mapfile -t COMPREPLY < <(compgen -f -X '!*.cfg' -- "$cur"; compgen -d -- "$cur") ;;
    trade:*) mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
    *) mapfile -t COMPREPLY < <(compgen -d -- "$cur") ;;
  esac
}
complete -F _marigold marigold
