#!/bin/sh
# The man page renders without a warning and names this version.
# usage: manpage.sh PAGE VERSION DATE
set -eu
page=$1 version=$2 date=$3
warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "man page warnings:"; echo "$warnings"; exit 1
fi
grep -q "^\.TH TALVEN 1 \"$date\" \"talven $version\"" "$page" || {
  echo "man page does not name version $version of $date"; exit 1; }
echo "1 passed, 0 failed"
