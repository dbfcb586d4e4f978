#!/bin/sh
# format.sh CLANG_FORMAT SOURCE_DIR: fails, naming the files, where a
# source or a test is not laid out as .clang-format says.
set -eu
cd "$2"
files=$(git ls-files '*.cpp' '*.h' 2>/dev/null | grep -v '^tools/unicode/' ||
  find src tests -name '*.cpp' -o -name '*.h')
# shellcheck disable=SC2086
"$1" --dry-run --Werror $files
