#!/usr/bin/env bash
# Builds, tests and packages talven on Debian; ./build.sh --help lists the
# targets. Each installs the Debian packages it lacks with apt-get, as root
# or through sudo.
set -euo pipefail
cd "$(dirname "$0")"

usage() {
  cat <<'EOF'
usage: ./build.sh TARGET
  demo        build the program alone, join a set sliced with split(1), compare it with the original
  test        all the tests in stages (g++, Release, clang, sanitizers, >4 GiB, valgrind, fuzzer, wine)
  windows     talven.exe and talven-VERSION-win64.zip, tested under wine
  package     the source package and the .deb: lintian, autopkgtest, install, join a set, remove
  deps        print the Debian packages that test and package need, on one line
  -h, --help  this list
Each target installs the Debian packages it lacks (apt-get, as root or through sudo), waiting
up to 10 minutes for another apt or dpkg to finish. test ends with a table of its stages.
EOF
}

# Who needs what: the demo the least, the tests and the package build more.
demo_packages=(cmake ninja-build g++ pkg-config libasound2-dev zlib1g-dev libssl-dev libutf8proc-dev)
test_packages=(clang clang-format libgtest-dev strace util-linux coreutils tmux valgrind man-db groff-base
  btrfs-progs xfsprogs acl unzip bash-completion unicode-data bzip2 python3 less tar)
package_packages=(dpkg-dev lintian build-essential debhelper devscripts equivs autopkgtest)
# Without their recommends: with them, wine64 pulls in some 900 MB and
# upgrades packages.
windows_packages=(g++-mingw-w64-x86-64-posix wine64 libz-mingw-w64-dev)

# How long an install waits for another apt or dpkg to let go of its lock.
lock_wait=600

say() { echo "build.sh: $*"; }
die() { echo "build.sh: $*" >&2; exit 1; }

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo

# The sanitizer and fuzzer runtimes of the clang that is installed: its
# version differs from one Debian release to the next.
clang_runtime() {
  local major
  major=$(clang --version 2>/dev/null | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
  [ -n "$major" ] && echo "libclang-rt-$major-dev"
}

# apt_get LOG WHAT ARGS...: one step of an install, told on one line; apt's
# own words go to LOG, and are shown if the step fails. The package lists'
# lock is no lock apt-get waits for, so that step is tried again meanwhile.
apt_get() {
  local log=$1 what=$2 waited=0 told="" pid
  shift 2
  say "  $what"
  while :; do
    : >"$log.step"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get -q -o DPkg::Lock::Timeout=$lock_wait "$@" \
      >"$log.step" 2>&1 &
    pid=$!
    while kill -0 "$pid" 2>/dev/null; do
      if [ -z "$told" ] && grep -q "Waiting for cache lock" "$log.step"; then
        say "    the package manager's lock is $(grep -m 1 -o 'held by process [0-9]* ([^)]*)' "$log.step" ||
          echo "held"): waiting up to $((lock_wait / 60)) minutes"
        told=1
      fi
      sleep 1
    done
    if wait "$pid"; then
      cat "$log.step" >>"$log"
      rm -f "$log.step"
      return 0
    fi
    cat "$log.step" >>"$log"
    if grep -q "Could not get lock /var/lib/apt/lists/lock" "$log.step" && [ "$waited" -lt "$lock_wait" ]; then
      [ -n "$told" ] || say "    another apt is updating the package lists: waiting up to $((lock_wait / 60)) minutes"
      told=1
      sleep 5
      waited=$((waited + 5))
      continue
    fi
    rm -f "$log.step"
    tail -n 30 "$log" >&2
    die "apt-get $* failed; all it said is in $log"
  done
}

# no_recommends=1 install_packages ...: without the packages' recommends.
install_packages() {
  local missing=() extra=() p log start=$SECONDS
  [ -z "${no_recommends:-}" ] || extra=(--no-install-recommends)
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return
  log=$(mktemp -t talven-apt.XXXXXX)
  say "installing ${#missing[@]} Debian packages${sudo:+ through sudo}: ${missing[*]}"
  apt_get "$log" "updating the package lists (apt-get update)" update
  apt_get "$log" "downloading them and what they need" install -y --download-only "${extra[@]}" "${missing[@]}"
  apt_get "$log" "unpacking and setting them up" install -y "${extra[@]}" "${missing[@]}"
  say "  installed in $((SECONDS - start)) s (apt-get's words: $log)"
}

test_deps() {
  install_packages "${demo_packages[@]}" "${test_packages[@]}"
  install_packages "$(clang_runtime)"
}

# With clang already there, its runtime is named too.
deps() {
  echo "${demo_packages[*]}" "${test_packages[*]}" "${package_packages[*]}" "$(clang_runtime)"
}

# build PRESET: configured and built; the compiler's output only where it
# fails, warnings being errors there.
build() {
  local log=build/logs/$1.log
  mkdir -p build/logs
  if ! { cmake --preset "$1" && cmake --build --preset "$1"; } >"$log" 2>&1; then
    tail -n 60 "$log"
    die "the $1 build failed: $log"
  fi
  say "built the $1 preset (build/$1; its log: $log)"
}

demo() {
  install_packages "${demo_packages[@]}"
  build program

  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  # A file of 50000 bytes, sliced into pieces of two blocks: 20480, 20480, 9040.
  head -c 50000 /dev/urandom >"$work/original"
  split -b 20480 -d -a 3 --numeric-suffixes=1 "$work/original" "$work/SAMPLE."
  ls -l "$work"
  (cd "$work" && "$OLDPWD/build/program/talven" SAMPLE.BIN)
  cmp "$work/original" "$work/SAMPLE.BIN"
  echo "SAMPLE.BIN is identical to the original."
}

# run_tests ARGS...: ctest ARGS, without a line for each test that passes:
# what fails, with its output, and the count at the end stay.
run_tests() {
  ctest "$@" 2>&1 | { grep -v -E '^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$' || true; }
}

# talven.exe, cross-compiled, zipped, and its tests run under wine.
windows_build() {
  build windows
  (cd build/windows && cpack >/dev/null && ls talven-*-win64.zip)
  cmake --preset default -DTALVEN_WINDOWS_EXE="$PWD/build/windows/talven.exe" >/dev/null
  cmake --build --preset default -- --quiet
  run_tests --preset windows
}

all_deps() {
  test_deps
  no_recommends=1 install_packages "${windows_packages[@]}"
}

windows() {
  all_deps
  windows_build
}

# The stages of test, each in a shell of its own so that one that fails
# ends itself and not the rest.
stage_names=() stage_results=() stage_times=()
run_stage() {
  local name=$1 what=$2 start=$SECONDS rc=0
  shift 2
  printf '\n==> [%d/%d] %s: %s\n' $((${#stage_names[@]} + 1)) "$stage_count" "$name" "$what"
  set +e
  (set -e; "$@")
  rc=$?
  set -e
  stage_names+=("$name")
  stage_times+=($((SECONDS - start)))
  if [ "$rc" -eq 0 ]; then stage_results+=(passed); else stage_results+=(failed); fi
  printf '==> %s %s\n' "$name" "${stage_results[-1]}"
}

clock() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

# The plain CMake build a user makes, without a preset: Release, with the
# warnings of its own flags made errors, and its tests.
plain_release() {
  local log=build/logs/release.log
  mkdir -p build/logs
  if ! { cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON &&
    cmake --build build/release --parallel "$(nproc)"; } >"$log" 2>&1; then
    tail -n 60 "$log"
    die "the plain Release build failed: $log"
  fi
  say "built build/release (its log: $log)"
  # The piece above 4 GiB and valgrind have stages of their own.
  run_tests --test-dir build/release --parallel 8 --output-on-failure --label-exclude 'large|memcheck'
}

preset_tests() {
  build "$1"
  run_tests --preset "$1"
}

fuzz() {
  build fuzz
  local corpus
  corpus=$(mktemp -d)
  cp tests/fuzz/corpus/* "$corpus"
  build/fuzz/names_fuzz -max_total_time=30 -print_final_stats=1 "$corpus" 2>&1 | tail -n 3
  rm -rf "$corpus"
}

tests() {
  local start=$SECONDS failed=() i
  stage_count=9
  run_stage packages "the Debian packages the stages need" all_deps
  run_stage g++ "the default preset, built and tested (build/default)" preset_tests default
  run_stage release "a plain CMake Release build and its tests (build/release)" plain_release
  run_stage clang "the clang preset, built and tested (build/clang)" preset_tests clang
  run_stage asan "AddressSanitizer and UndefinedBehaviorSanitizer (build/asan)" preset_tests asan
  run_stage large "a piece above 4 GiB (needs 12 GiB free, else it skips)" run_tests --preset large
  run_stage memcheck "the end-to-end runs under valgrind's memcheck" run_tests --preset memcheck
  run_stage fuzz "the names fuzzer for 30 seconds (build/fuzz)" fuzz
  run_stage windows "talven.exe, its zip, and its tests under wine (build/windows)" windows_build

  printf '\n%-10s %-7s %6s\n' stage result time
  for i in "${!stage_names[@]}"; do
    printf '%-10s %-7s %6s\n' "${stage_names[$i]}" "${stage_results[$i]}" "$(clock "${stage_times[$i]}")"
    [ "${stage_results[$i]}" = passed ] || failed+=("${stage_names[$i]}")
  done
  if [ ${#failed[@]} -eq 0 ]; then
    echo "All ${#stage_names[@]} stages passed in $(clock $((SECONDS - start)))."
  else
    echo "${#failed[@]} of ${#stage_names[@]} stages failed (${failed[*]}) in $(clock $((SECONDS - start)))."
    return 1
  fi
}

# The packages installed now, one a line.
installed() { dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | sed -n 's/^ii  *//p' | sort; }

# What the package's tests installed (talven, autopkgtest's dependencies
# of the tests) goes again: the host is left with the packages it had.
restore_host() {
  local added
  added=$(comm -13 "$1" <(installed) | tr '\n' ' ')
  rm -f "$1"
  [ -n "${added// /}" ] || return 0
  say "removing what the package's tests installed: $added"
  # shellcheck disable=SC2086
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get -q -o DPkg::Lock::Timeout=$lock_wait \
    purge -y $added >/dev/null
}

# The Debian way, in build/deb: a copy of the tree (the work in progress
# too), so the build leaves the source tree as it was. The source package
# and the binary one, both linted; autopkgtest and an install of the .deb
# on this host, which is left as it was found.
package() {
  install_packages "${demo_packages[@]}" "${test_packages[@]}" "${package_packages[@]}"
  if dpkg-query -W -f='${Status}' talven 2>/dev/null | grep -q "ok installed"; then
    die "talven $(dpkg-query -W -f='${Version}' talven) is installed, and the package's tests" \
      "install and remove it: remove it first (${sudo:+sudo }dpkg -r talven)"
  fi
  local out=$PWD/build/deb
  rm -rf "$out"
  mkdir -p "$out/talven"
  tar -c --exclude=./build --exclude=./.git --exclude='./obj-*' . | tar -x -C "$out/talven"
  say "building the source and binary packages (dpkg-buildpackage, with the tests; its log: $out/build.log)"
  (cd "$out/talven" && dpkg-buildpackage -us -uc) >"$out/build.log" 2>&1 || {
    tail -n 100 "$out/build.log"; echo "dpkg-buildpackage failed: $out/build.log" >&2; exit 1; }
  grep -E '^[0-9]+% tests passed' "$out/build.log" || true
  local deb changes
  deb=$(ls "$out"/talven_*_*.deb)
  changes=$(ls "$out"/talven_*_*.changes)
  # The .changes names the source package too. Every tag fails the build,
  # the pedantic ones included; lintian's own exit says so.
  say "lintian, pedantic, on $(basename "$changes"): the source package and the .deb"
  lintian --pedantic --fail-on error,warning,info,pedantic --tag-display-limit 0 "$changes"
  # Globals, for the trap that runs when the script ends.
  work=$(mktemp -d)
  had=$(mktemp)
  installed >"$had"
  trap 'rm -rf "$work"; restore_host "$had"' EXIT
  say "autopkgtest on this host (its log: $out/autopkgtest.log)"
  (cd "$out/talven" && $sudo autopkgtest "$deb" . -- null) >"$out/autopkgtest.log" 2>&1 || {
    cat "$out/autopkgtest.log"; echo "autopkgtest failed" >&2; exit 1; }
  sed -n '/@@@@ summary/,$p' "$out/autopkgtest.log" | grep -E '^[^ ]+ +(PASS|FAIL|SKIP|FLAKY)'
  $sudo dpkg -i "$deb" >/dev/null
  head -c 70000 /dev/urandom >"$work/original"
  split -b 20480 -d -a 3 --numeric-suffixes=1 "$work/original" "$work/SAMPLE."
  (cd "$work" && /usr/bin/talven SAMPLE.BIN >/dev/null)
  cmp "$work/original" "$work/SAMPLE.BIN"
  man -w talven >/dev/null
  test -f /usr/share/bash-completion/completions/talven
  # All of it read: grep -q would end zcat early, and pipefail say so.
  zcat /usr/share/doc/talven/README.md.gz | grep '^## Usage' >/dev/null
  test -f "$(/usr/bin/talven --version | sed -n 's/^.* MIT License: //p')"
  $sudo dpkg -r talven >/dev/null
  ! command -v talven >/dev/null || [ "$(command -v talven)" != /usr/bin/talven ]
  echo "package: $(basename "$deb") and its source built, lintian and autopkgtest passed;" \
    "installed, joined a set, removed"
}

case "${1:-}" in
  deps) deps ;;
  demo) demo ;;
  test) tests ;;
  windows) windows ;;
  package) package ;;
  -h | --help) usage ;;
  *)
    [ -z "${1:-}" ] || echo "build.sh: no target '$1'" >&2
    usage >&2
    exit 2
    ;;
esac
