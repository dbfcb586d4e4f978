#!/usr/bin/env bash
# Times talven against `cat PIECES > OUT` on three piece sets and prints one
# table: set, medians, ratio, talven's peak memory.
#
#   bench/run.sh [TALVEN] [DIR] [RUNS]
#
# TALVEN defaults to build/default/talven, DIR to a new directory under
# /var/tmp (pieces and outputs must share one file system), RUNS to 7
# (turns each for the large sets, four times as many for the small one).
# Needs hyperfine, GNU time (/usr/bin/time) and python3.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
talven=$(realpath "${1:-$here/build/default/talven}")
parent=${2:-/var/tmp}
runs=${3:-7}

for tool in hyperfine /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (apt-get install hyperfine time python3)" >&2; exit 1; }
done

need_kb=$((4600 * 1024))  # the largest set three times: pieces, talven's output, cat's
free_kb=$(df -Pk "$parent" | awk 'NR == 2 { print $4 }')
echo "bench: needs about 4.6 GB free in $parent; $((free_kb / 1024 / 1024)) GB are." >&2
[ "$free_kb" -ge "$need_kb" ] || { echo "bench: not enough disk" >&2; exit 1; }

work=$(mktemp -d "$parent/talven-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# name count size turns; BENCH_SETS="small" picks some of them. The small
# set takes four times the turns: its runs are short, and a few ms of noise
# is a large part of them.
sets=("large 100 14745600 1" "floppy 998 1474560 1" "small 998 10240 4")
if [ -n "${BENCH_SETS:-}" ]; then
  chosen=()
  for s in "${sets[@]}"; do [[ " $BENCH_SETS " == *" ${s%% *} "* ]] && chosen+=("$s"); done
  sets=("${chosen[@]}")
fi

make_set() {
  local count=$1 size=$2 k
  rm -f "$work"/P.* "$work"/*.OUT
  head -c "$size" /dev/urandom >"$work/seed"
  for ((k = 1; k <= count; k++)); do
    cp "$work/seed" "$work/$(printf 'P.%03d' "$k")"
  done
  rm "$work/seed"
  sync
}

median() { python3 -c 'import sys, statistics; print(statistics.median(float(x) for x in sys.argv[1:]))' "$@"; }

printf '%-8s %6s %12s %12s %12s %7s %10s\n' set pieces bytes talven_ms cat_ms ratio peak_KiB
for s in "${sets[@]}"; do
  read -r name count size turns <<<"$s"
  n=$((runs * turns))
  make_set "$count" "$size"
  cd "$work"
  t_times=() c_times=()
  # Warm the cache, then take turns, each going first every other time, so
  # that both empty an output of the same size. Each run starts after a
  # sync, untimed: what the other one left to write does not count
  # against the one being timed.
  sh -c "cat P.[0-9]* > CAT.OUT"; "$talven" P.OUT >talven.log
  tcmd="sh -c '$talven P.OUT > talven.log'" ccmd="sh -c 'cat P.[0-9]* > CAT.OUT'"
  for ((i = 0; i < n; i++)); do
    if ((i % 2 == 0)); then first=$tcmd second=$ccmd; else first=$ccmd second=$tcmd; fi
    hyperfine -N --runs 1 --prepare sync --export-json run.json "$first" "$second" >/dev/null 2>&1
    read -r a b < <(python3 -c 'import json; r = json.load(open("run.json"))["results"]; print(r[0]["mean"] * 1000, r[1]["mean"] * 1000)')
    if ((i % 2 == 0)); then t=$a c=$b; else t=$b c=$a; fi
    t_times+=("$t") c_times+=("$c")
  done
  cmp -s P.OUT CAT.OUT || { echo "bench: outputs differ for $name" >&2; exit 1; }
  peak=$(/usr/bin/time -v "$talven" P.OUT 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ { print $2 }')
  tm=$(median "${t_times[@]}") cm=$(median "${c_times[@]}")
  printf '%-8s %6d %12d %12.1f %12.1f %7.2f %10d\n' "$name" "$count" $((count * size)) "$tm" "$cm" \
    "$(python3 -c "print($tm / $cm)")" "$peak"
  cd "$here"
done
