#!/bin/zsh -f
# zsh_complete.zsh COMPLETION_DIR OUTFILE WORDS: what zsh's completion offers
# for the command line WORDS (TAB pressed at its end), one match a line as
# "match<TAB>description", written to OUTFILE.  An interactive zsh on a
# pseudo-terminal does the completion; compadd is wrapped to record what
# the completion function adds.
zmodload zsh/zpty || exit 2
local dir=$1 out=$2 line=$3 setup=$2.setup
: > $out
cat > $setup <<'EOS'
PS1=''
fpath=($COMPLETION_DIR $fpath)
autoload -Uz compinit && compinit -u -D
zstyle ':completion:*' list-grouped false
bindkey '^I' complete-word
compadd() {
  # The completion system's own queries (-O, -A, -D) are passed on.
  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then
    builtin compadd "$@"
    return
  fi
  local -a __m __d
  local __dn=${@[(i)-d]}
  (( __dn < $# )) && __d=("${(@P)${@[__dn+1]}}")
  builtin compadd -O __m "$@"
  # The prefixes the match is inserted behind: a directory of a path.
  local -a __hp __ap
  zparseopts -E p:=__hp P:=__ap
  # A description is the display string that begins with its match.
  local i d
  for (( i = 1; i <= $#__m; i++ )); do
    d=${${(M)__d:#${(b)__m[i]}[[:space:]]*}[1]}
    print -r -- "$IPREFIX${${(j::)__ap}#-P}${${(j::)__hp}#-p}$__m[i]${d:+	$d}" >> $COMPLETION_OUT
  done
  builtin compadd "$@"
}
__done() { print -r -- END >> $COMPLETION_OUT; exit }
comppostfuncs=(__done)
EOS
export COMPLETION_DIR=$dir COMPLETION_OUT=$out
zpty z zsh -f -i
zpty -w z "source ${(q)setup}"
zpty -w z "$line"$'\t'
# Up to 30 s (a loaded machine), reading what the shell writes so that it
# never blocks on a full terminal.
local deadline=$((SECONDS + 30))
while (( SECONDS < deadline )); do
  zpty -r -t z > /dev/null 2>&1
  grep -qx END $out 2>/dev/null && break
  sleep 0.05
done
zpty -d z
grep -qx END $out || { print "no completion for: $line" >&2; exit 1 }
sed -i '/^END$/d' $out
