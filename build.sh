#!/usr/bin/env bash
# ./build.sh demo   build talven and join a small piece set, checked against its original
# ./build.sh package  build the .deb with dpkg-buildpackage from a copy of the
#                   tree, check it with lintian and autopkgtest, install it
#                   with dpkg, join a set with the installed program, and
#                   remove the package again
# ./build.sh test   the whole test suite: g++ and clang++ builds, the large-file
#                   test, AddressSanitizer and UndefinedBehaviorSanitizer,
#                   valgrind's memcheck, the names fuzzer for 30 seconds, and
#                   the Windows pass
# ./build.sh windows  talven.exe and talven-VERSION-win64.zip, tested under wine
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake ninja-build g++ clang pkg-config libgtest-dev libasound2-dev
  strace util-linux coreutils tmux valgrind man-db groff-base dpkg-dev lintian
  btrfs-progs xfsprogs acl unzip bash-completion build-essential debhelper devscripts
  equivs autopkgtest)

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
  windows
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
  local out=$PWD/build/deb before
  rm -rf "$out"
  mkdir -p "$out/talven"
  tar -c --exclude=./build --exclude=./.git --exclude='./obj-*' . | tar -x -C "$out/talven"
  (cd "$out/talven" && dpkg-buildpackage -us -uc -b) >"$out/build.log" 2>&1 || {
    tail -n 100 "$out/build.log"; echo "dpkg-buildpackage failed: $out/build.log" >&2; exit 1; }
  grep -E '^[0-9]+% tests passed' "$out/build.log" || true
  local deb changes
  deb=$(ls "$out"/talven_*_*.deb)
  changes=$(ls "$out"/talven_*_*.changes)
  # Every error and warning fails the build; lintian's own exit says so.
  lintian --fail-on error,warning --tag-display-limit 0 "$changes"
  work=$(mktemp -d)
  trap 'rm -rf "$work"; $sudo dpkg -r talven >/dev/null 2>&1 || true' EXIT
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
  $sudo dpkg -r talven
  ! command -v talven >/dev/null || [ "$(command -v talven)" != /usr/bin/talven ]
  echo "package: $(basename "$deb") built, lintian and autopkgtest passed; installed, joined a set, removed"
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
