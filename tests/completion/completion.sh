#!/bin/bash
# The bash completion, driven as bash drives it: COMP_WORDS, COMP_CWORD,
# COMP_LINE and COMP_POINT set, _talven called, COMPREPLY read; each case
# once in a plain shell and once with bash-completion's helpers loaded.
# Then the sets it offers are compared, on a table of names, with what
# the program's naming conventions say (OFFERS prints that).
# usage: completion.sh COMPLETION_FILE BASH_COMPLETION_SCRIPT OFFERS
set -u
completion=$(realpath "$1") helpers=$2 offers=$3
passed=0 failed=0

if [ ! -r "$helpers" ]; then
  echo "FAIL: bash-completion's helpers are not at $helpers (package bash-completion)"
  echo "0 passed, 1 failed"
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One set in two spellings, a second set, a piece set in a subdirectory,
# and names that are no set's first piece.
mkdir -p "$work/a/sub/deep" "$work/a/X.001" "$work/b" "$work/c" "$work/d/-dir" "$work/home/docs"
# Names the shell would expand, and one with a line end in it.
touch "$work/c/\`id\`.001" "$work/c/\${HOME}.001" "$work/c/nl"$'\n'"zz.001"
touch "$work/a/"{MYFILE.001,MYFILE.002,MYFILE.003,data.001,data.002,notes.txt,other.002,a.b.001,.001} \
  "$work/a/my file.001" "$work/a/sub/"{P.001,P.002} \
  "$work/b/"{MYFILE.001,myfile.001,myfile.002} "$work/d/"{-D.001,E.001} "$work/home/T.001"

# candidates MODE DIR WORD...: what completing the last WORD offers,
# sorted, one a line, and "(nospace)" if no space is to follow.
candidates() {
  local mode=$1 dir=$2
  shift 2
  (
    cd "$dir" || exit 1
    export HOME=$work/home
    if [ "$mode" = helpers ]; then
      # shellcheck disable=SC1090
      . "$helpers"
      declare -F _init_completion >/dev/null || echo "(no helpers)"
    fi
    # shellcheck disable=SC1090
    . "$completion"
    # compopt works only while readline completes: note what is asked.
    asked=
    compopt() { asked+=" $*"; }
    COMP_WORDS=(talven "$@")
    COMP_CWORD=$#
    COMP_LINE="talven $*"
    COMP_POINT=${#COMP_LINE}
    _talven talven "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | sed '/^$/d'
    case $asked in *nospace*) echo "(nospace)" ;; esac
  )
}

# check NAME MODE DIR EXPECTED WORD...: EXPECTED lists the candidates
# with | between them.
check() {
  local name=$1 mode=$2 dir=$3 want got
  want=$(printf '%s' "$4" | tr '|' '\n')
  shift 4
  got=$(candidates "$mode" "$dir" "$@" 2>&1)
  if [ "$got" = "$want" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL: %s (%s): talven %s<TAB>\n  want: %s\n  got:  %s\n' "$name" "$mode" "$*" \
      "$(printf '%s' "$want" | tr '\n' '|')" "$(printf '%s' "$got" | tr '\n' '|')"
  fi
}

for mode in plain helpers; do
  a=$work/a b=$work/b c=$work/c
  check "every set once, directories as directories" $mode "$a" \
    'MYFILE.|X.001/|a.b|data.|my\ file.|sub/|(nospace)' ''
  check "a set by its beginning" $mode "$a" 'MYFILE.|(nospace)' MY
  check "a set in lower case" $mode "$a" 'data.|(nospace)' d
  check "up to the dot" $mode "$a" 'MYFILE.|(nospace)' MYFILE.
  check "the extension is the user's" $mode "$a" 'MYFILE.001|MYFILE.002|MYFILE.003' MYFILE.0
  check "no set: the file names" $mode "$a" 'notes.txt' no
  check "a later piece alone is no set" $mode "$a" 'other.002' o
  check "a whole-name set" $mode "$a" 'a.b' a.
  check "in a subdirectory" $mode "$a" 'sub/P.|sub/deep/|(nospace)' sub/
  check "two spellings, one set" $mode "$b" 'MYFILE.|(nospace)' ''
  check "a space escaped" $mode "$a" 'my\ file.|(nospace)' 'my\ f'
  check "a space quoted" $mode "$a" 'my\ file.|(nospace)' '"my f'
  check "the home directory" $mode "$a" '~/T.|~/docs/|(nospace)' '~/'
  check "the options" $mode "$a" '--help|--output=|--quiet|--remove-pieces|--stdout|--test|--version' --
  check "one option" $mode "$a" '--version' --v
  check "the output option, its name to follow" $mode "$a" '--output=|(nospace)' --ou
  check "a second name" $mode "$a" 'MYFILE.|(nospace)' MYFILE.EXT MY
  check "a name after options" $mode "$a" 'data.|(nospace)' -q -c d
  check "a name after the end of options" $mode "$a" 'MYFILE.|(nospace)' -- MY
  check "a second name after the end of options" $mode "$a" 'MYFILE.|(nospace)' -- MYFILE.EXT MY
  check "an option after the end of options is a name" $mode "$a" '' -- -q
  # Where the output goes: any directory or file.
  check "after -o, files, not sets" $mode "$a" 'MYFILE.001|MYFILE.002|MYFILE.003' -o MY
  check "after -o, a directory to go on in" $mode "$a" 'sub/|(nospace)' -o su
  check "after --output, files" $mode "$a" 'notes.txt' --output no
  check "after --output=, files" $mode "$a" '--output=notes.txt' --output=no
  # A name that starts with a dash would be an option: written with a
  # directory, or as it is after "--".
  check "a leading dash, with a directory" $mode "$work/d" './-D.|./-dir/|E.|(nospace)' ''
  check "a leading dash after the end of options" $mode "$work/d" '-D.|-dir/|E.|(nospace)' -- ''
  # What the shell reads back is the name: no expansion, and a name with
  # a line end in it is one name, not two.
  check "a name with shell syntax" $mode "$c" "\$'nl\\nzz.'|"'\$\{HOME\}.|\`id\`.|(nospace)' ''
done

# Sourcing it registers the function for the command.
got=$(bash --norc --noprofile -c ". '$completion'; complete -p talven" 2>&1)
if [ "$got" = "complete -F _talven talven" ]; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  echo "FAIL: registration: $got"
fi

# bash-completion finds it by the command's name where it is installed.
mkdir -p "$work/share/bash-completion/completions"
cp "$completion" "$work/share/bash-completion/completions/talven"
got=$(cd "$work/a" && XDG_DATA_DIRS=$work/share BASH_COMPLETION_USER_DIR=$work/none \
  bash --norc --noprofile -c ". '$helpers'; __load_completion talven && complete -p talven" 2>&1)
if [ "$got" = "complete -F _talven talven" ]; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  echo "FAIL: bash-completion's loader: $got"
fi

# With the helpers, a redirection completes as any file.
check "a redirection is the helpers'" helpers "$work/a" 'notes.txt' '>' no

# The same sets as the program's conventions, on names of every kind: a
# base-name set in two cases, bases with dots, spaces, letters beyond
# ASCII, other numbers and widths, whole-name sets, compressed pieces.
table=(MYFILE.001 myfile.001 MYFILE.002 data.001 a.b.001 .001 ..001 x.002 "my file.001"
  $'\xc3\x89T\xc3\x89.001' movie.mkv.001 NAME.0001 NAME.000 N.01 Q.001.gz -x.001
  Z.01 "two  spaces.001" 'back\slash.001' "it's.001" UPPER.001 Upper.001 f.bin.aa f.bin.AB
  g.bin.AA h.bin.00 h.bin.0a i.bin.ab j.bin.0001 k.bin.2 P.001.00 p.q.001.00 zz.0)
mkdir "$work/t"
for n in "${table[@]}"; do touch "$work/t/$n"; done
for mode in plain helpers; do
  want=$("$offers" "${table[@]}" | while IFS= read -r o; do printf '%q\n' "$o"; done | LC_ALL=C sort)
  want=$(printf '%s\n(nospace)' "$want")
  got=$(candidates "$mode" "$work/t" '' 2>&1)
  if [ -n "$want" ] && [ "$got" = "$want" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL: the naming conventions'"'"' sets (%s)\n  want: %s\n  got:  %s\n' "$mode" \
      "$(printf '%s' "$want" | tr '\n' '|')" "$(printf '%s' "$got" | tr '\n' '|')"
  fi
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
