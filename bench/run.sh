#!/usr/bin/env bash
# Times talven against `cat PIECES > OUT`, taking turns, on several piece
# sets, file systems and output states, and prints one table.
#
#   bench/run.sh [TALVEN] [DIR] [RUNS]
#
# TALVEN defaults to build/default/talven, DIR to /var/tmp (the working
# file system: pieces and outputs share it), RUNS to 7 turns per row (four
# times as many on the set of one-block pieces, whose runs are short).
#
# Rows: each set on DIR's file system, on a tmpfs, and, when run as root
# with loop devices, on an XFS image with reflink and a btrfs image (where
# blocks can be shared); each with the output created fresh for every run,
# with an existing output emptied (overwrite), and, as root, both again
# with the page cache dropped before every run (cold, cold-over; not on
# tmpfs, which is the cache).
# The ratio is talven's median over cat's; its spread is the lowest and
# highest of the per-turn ratios. "added" is what a fresh join adds to the
# file system's used space, as a share of the set's size.
#
# With a checksum file beside the set (the "check" column), on the sets
# large and floppy300: sha256, P.OUT.sha256 of the whole, against
# `cat P.* > CAT.OUT && sha256sum -c CAT.OUT.sha256`; sfv, P.sfv of the
# pieces, against `cksfv -f P.sfv && cat P.* > CAT.OUT`; none, the join
# alone, on every set.
#
# BENCH_FS="ext4 tmpfs xfs btrfs" (ext4 meaning DIR's own file system),
# BENCH_SETS="large large20 floppy floppy300 small mebi",
# BENCH_MODES="fresh overwrite cold cold-over" and
# BENCH_CHECKS="none sha256 sfv"
# choose rows. Needs hyperfine, GNU time (/usr/bin/time) and python3; for
# the images, xfsprogs and btrfs-progs. Everything it makes, mounts
# included, is removed when it ends, also when interrupted.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
talven=$(realpath "${1:-$here/build/default/talven}")
parent=${2:-/var/tmp}
runs=${3:-7}
fs_wanted=${BENCH_FS:-ext4 tmpfs xfs btrfs}
modes_wanted=${BENCH_MODES:-fresh overwrite cold cold-over}
checks_wanted=${BENCH_CHECKS:-none sha256 sfv}
check_sets=" large floppy300 "

for tool in hyperfine /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (apt-get install hyperfine time python3)" >&2; exit 1; }
done
if [[ " $checks_wanted " == *" sfv "* ]] && ! command -v cksfv >/dev/null; then
  echo "bench: cksfv is missing (apt-get install cksfv)" >&2; exit 1
fi
root=false
[ "$(id -u)" -eq 0 ] && root=true

base=$(mktemp -d "$parent/talven-bench.XXXXXX")
mounts=() dirs=("$base")
cleanup() {
  cd /
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true; done
  rm -rf "${dirs[@]}"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

median() { python3 -c 'import sys, statistics; print(statistics.median(float(x) for x in sys.argv[1:]))' "$@"; }

# name count size turns
ext4_sets=("large 40 10240000 1" "large20 20 10240000 1" "floppy 998 1474560 1" "floppy300 300 1474560 1"
           "small 998 10240 4" "mebi 400 1048576 1")
other_sets=("floppy 300 1474560 1" "mebi 100 1048576 1")

# The file system to measure on, as dir: DIR itself ("ext4", whatever it
# is), a tmpfs, or a mounted image; empty, with a line on stderr, if it
# cannot be had here. Run in this shell, so that cleanup knows of it.
place() {
  local kind=$1
  dir="$base/$kind"
  mkdir -p "$dir"
  case $kind in
    ext4) ;;
    tmpfs)
      if $root && mount -t tmpfs -o size=3g talven-bench "$dir"; then
        mounts+=("$dir")
      else
        dir=$(mktemp -d /dev/shm/talven-bench.XXXXXX) && dirs+=("$dir") || dir=""
      fi ;;
    xfs | btrfs)
      local mkfs="mkfs.xfs -q -m reflink=1"
      [ "$kind" = btrfs ] && mkfs="mkfs.btrfs -q"
      if ! $root || [ ! -e /dev/loop-control ] || ! command -v "${mkfs%% *}" >/dev/null; then
        echo "bench: $kind skipped: it needs root, loop devices and ${mkfs%% *}" >&2
        dir=""
        return
      fi
      truncate -s 4G "$base/$kind.img"
      if $mkfs "$base/$kind.img" >/dev/null 2>&1 && mount -o loop "$base/$kind.img" "$dir"; then
        mounts+=("$dir")
      else
        echo "bench: $kind skipped: the image would not mount" >&2
        dir=""
      fi ;;
  esac
}

make_set() {
  local dir=$1 count=$2 size=$3 k
  rm -f "$dir"/P.* "$dir"/*.OUT
  head -c "$size" /dev/urandom >"$dir/seed"
  for ((k = 1; k <= count; k++)); do
    cp "$dir/seed" "$dir/$(printf 'P.%03d' "$k")"
  done
  rm "$dir/seed"
  sync
}

used_kb() { sync; df -Pk "$1" | awk 'NR == 2 { print $3 }'; }

printf '%-6s %-9s %-6s %-9s %6s %11s %10s %10s %6s %12s %9s %7s\n' \
  fs set check output pieces bytes talven_ms cat_ms ratio spread peak_KiB added
for kind in $fs_wanted; do
  place "$kind"
  [ -n "$dir" ] || continue
  sets=("${other_sets[@]}")
  [ "$kind" = ext4 ] && sets=("${ext4_sets[@]}")
  label=$kind
  [ "$kind" = ext4 ] && label=$(findmnt -n -o FSTYPE -T "$dir" || echo work)
  for s in "${sets[@]}"; do
    read -r name count size turns <<<"$s"
    [ -z "${BENCH_SETS:-}" ] || [[ " $BENCH_SETS " == *" $name "* ]] || continue
    n=$((runs * turns))
    make_set "$dir" "$count" "$size"
    cd "$dir"
    # What a fresh join adds to the used space (shared blocks add none).
    before=$(used_kb .)
    "$talven" P.OUT >talven.log
    added=$(python3 -c "print(f'{($(used_kb .) - $before) * 1024 / ($count * $size) * 100:.1f}%')")
    sh -c "cat P.[0-9]* > CAT.OUT"
    cmp -s P.OUT CAT.OUT || { echo "bench: outputs differ for $kind $name" >&2; exit 1; }
    peak=$(/usr/bin/time -v "$talven" P.OUT 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ { print $2 }')
    for check in $checks_wanted; do
    rm -f P.OUT.sha256 CAT.OUT.sha256 P.sfv
    ccmd="cat P.[0-9]* > CAT.OUT"
    case $check in
      none) ;;
      sha256)
        [[ "$check_sets" == *" $name "* ]] || continue
        sha256sum P.OUT >P.OUT.sha256
        sed 's/ P.OUT$/ CAT.OUT/' P.OUT.sha256 >CAT.OUT.sha256
        ccmd="cat P.[0-9]* > CAT.OUT && sha256sum -c CAT.OUT.sha256 >/dev/null" ;;
      sfv)
        [[ "$check_sets" == *" $name "* ]] || continue
        cksfv -b P.[0-9]* >P.sfv
        ccmd="cksfv -q -f P.sfv >/dev/null && cat P.[0-9]* > CAT.OUT" ;;
      *) echo "bench: no check $check" >&2; exit 1 ;;
    esac
    sync
    for mode in $modes_wanted; do
      # What comes before each run, untimed: talven's, then cat's.
      tprep="sync" cprep="sync"
      case $mode in
        fresh) tprep="rm -f P.OUT; sync" cprep="rm -f CAT.OUT; sync" ;;
        cold | cold-over)
          if ! $root || [ "$kind" = tmpfs ]; then continue; fi
          tprep="sync; echo 3 > /proc/sys/vm/drop_caches" cprep=$tprep
          if [ "$mode" = cold ]; then
            tprep="rm -f P.OUT; $tprep" cprep="rm -f CAT.OUT; $cprep"
          fi ;;
      esac
      # Turns: each goes first every other time. Every run starts after
      # the untimed preparation, so neither is charged for what the other
      # left to write.
      tcmd="sh -c '$talven P.OUT > talven.log'" cmd="sh -c '$ccmd'"
      t_times=() c_times=() ratios=()
      for ((i = 0; i < n; i++)); do
        if ((i % 2 == 0)); then
          first=$tcmd second=$cmd p1=$tprep p2=$cprep
        else
          first=$cmd second=$tcmd p1=$cprep p2=$tprep
        fi
        hyperfine -N --runs 1 --prepare "sh -c '$p1'" --prepare "sh -c '$p2'" \
          --export-json run.json "$first" "$second" >/dev/null 2>&1
        read -r a b < <(python3 -c 'import json; r = json.load(open("run.json"))["results"]; print(r[0]["mean"] * 1000, r[1]["mean"] * 1000)')
        if ((i % 2 == 0)); then t=$a c=$b; else t=$b c=$a; fi
        t_times+=("$t") c_times+=("$c") ratios+=("$(python3 -c "print($t / $c)")")
      done
      cmp -s P.OUT CAT.OUT || { echo "bench: outputs differ for $kind $name $mode" >&2; exit 1; }
      if [ "$check" != none ] && ! grep -q "^P.OUT matches\|^Every piece matches" talven.log; then
        echo "bench: talven told no match for $kind $name $check $mode" >&2; exit 1
      fi
      tm=$(median "${t_times[@]}") cm=$(median "${c_times[@]}")
      spread=$(python3 -c 'import sys; r = [float(x) for x in sys.argv[1:]]; print(f"{min(r):.2f}-{max(r):.2f}")' "${ratios[@]}")
      printf '%-6s %-9s %-6s %-9s %6d %11d %10.1f %10.1f %6.2f %12s %9d %7s\n' "$label" "$name" "$check" "$mode" \
        "$count" $((count * size)) "$tm" "$cm" "$(python3 -c "print($tm / $cm)")" "$spread" "$peak" "$added"
    done
    done
    rm -f P.* ./*.OUT ./*.sha256 run.json talven.log
    cd "$here"
  done
done
