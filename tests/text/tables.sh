#!/bin/sh
# The tables the Windows build composes and folds by are what their
# generators write from Unicode's data.
# usage: tables.sh TOOLS_DIR UNICODE_DATA_DIR
set -eu
tools=$1 data=$2
for need in UnicodeData.txt DerivedNormalizationProps.txt; do
  [ -f "$data/$need" ] || { echo "skipped: no $data/$need (Debian: unicode-data)"; exit 77; }
done
command -v python3 >/dev/null || { echo "skipped: no python3, which runs the generators"; exit 77; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
python3 "$tools/normal.py" "$data" >"$out/normal.h"
python3 "$tools/letters.py" "$data/UnicodeData.txt" >"$out/letters.h"
failed=0
for t in normal.h letters.h; do
  diff -u "$tools/$t" "$out/$t" || { echo "$t is not what its generator writes from $data"; failed=$((failed + 1)); }
done
echo "$((2 - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
