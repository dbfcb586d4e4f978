#!/bin/sh
# cmake --install puts the program, its man page, its completion and its
# documents under the prefix, and the program's banner names the licence
# where the install put it (or where the package that set
# TALVEN_LICENSE_FILE puts its own).
# usage: install.sh DIR BUILD SOURCE PREFIX DOCDIR LICENSE_FILE
set -eu
dir=$1 build=$2 source=$3 prefix=$4 docdir=$5 license_file=$6
passed=0 failed=0
# check WHAT COMMAND...: one check, counted.
check() {
  what=$1
  shift
  if "$@"; then passed=$((passed + 1)); else echo "FAIL: $what"; failed=$((failed + 1)); fi
}
has() { grep -q "$1" "$2" 2>/dev/null; }
lacks() { [ -f "$2" ] && ! grep -q "$1" "$2"; }

rm -rf "$dir"
"${CMAKE:-cmake}" --install "$build" --prefix "$dir" >/dev/null
check "bin/talven" test -x "$dir/bin/talven"
check "the man page" test -f "$dir/share/man/man1/talven.1.gz"
check "the completion" cmp -s "$source/completion/talven" "$dir/share/bash-completion/completions/talven"
# The README for Unix, without the part written for Windows users.
readme=$dir/$docdir/README.md
check "$docdir/README.md" has '^## Usage' "$readme"
check "no part for Windows in README.md" lacks 'README.txt begins\|%ERRORLEVEL%' "$readme"
check "no picture in README.md" lacks 'help-screen.png' "$readme"

named=$("$dir/bin/talven" --version | sed -n 's/^.* MIT License: //p')
if [ -z "$license_file" ]; then
  check "the banner names $prefix/$docdir/LICENSE, not '$named'" test "$named" = "$prefix/$docdir/LICENSE"
  check "$docdir/LICENSE" cmp -s "$source/LICENSE" "$dir/$docdir/LICENSE"
else
  check "the banner names $license_file, not '$named'" test "$named" = "$license_file"
  check "no LICENSE beside the package's own" test ! -e "$dir/$docdir/LICENSE"
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
