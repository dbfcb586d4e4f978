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

packages=(cmake ninja-build g++ clang pkg-config libgtest-dev libasound2-dev zlib1g-dev libssl-dev
  strace util-linux coreutils tmux valgrind man-db groff-base dpkg-dev lintian
  btrfs-progs xfsprogs acl unzip bash-completion build-essential debhelper devscripts
  equivs autopkgtest unicode-data)

# The sanitizer and fuzzer runtimes of the clang that is installed: its
# version differs from one Debian release to the next.
clang_runtime() {
  local major
  major=$(clang --version 2>/dev/null | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
  [ -n "$major" ] && echo "libclang-rt-$major-dev"
}

install_deps() {
  install_packages "${packages[@]}"
  install_packages "$(clang_runtime)"
}

# no_recommends=1 install_packages ...: without the packages' recommends.
install_packages() {
  local missing=() extra=()
  [ -z "${no_recommends:-}" ] || extra=(--no-install-recommends)
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${extra[@]}" "${missing[@]}" >/dev/null
}

# With clang already there, its runtime is named too.
deps() {
  echo "${packages[*]}" "$(clang_runtime)"
}

build() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1"
}

demo() {
  install_deps
  build default

  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  # A file of 50000 bytes, sliced into pieces of two blocks: 20480, 20480, 9040.
  head -c 50000 /dev/urandom >"$work/original"
  split -b 20480 -d -a 3 --numeric-suffixes=1 "$work/original" "$work/SAMPLE."
  ls -l "$work"
  (cd "$work" && "$OLDPWD/build/default/talven" SAMPLE.BIN)
  cmp "$work/original" "$work/SAMPLE.BIN"
  echo "SAMPLE.BIN is identical to the original."
}

# talven.exe, cross-compiled, zipped, and its tests run under wine. Its
# packages go without their recommends: with them, wine64 pulls in some
# 900 MB and upgrades packages.
windows() {
  install_deps
  no_recommends=1 install_packages g++-mingw-w64-x86-64-posix wine64 libz-mingw-w64-dev
  build windows
  (cd build/windows && cpack >/dev/null && ls talven-*-win64.zip)
  cmake --preset default -DTALVEN_WINDOWS_EXE="$PWD/build/windows/talven.exe" >/dev/null
  cmake --build --preset default
  ctest --preset windows
}

tests() {
  install_deps
  for preset in default clang asan; do
    build "$preset"
    ctest --preset "$preset"
  done
  ctest --preset large
  ctest --preset memcheck
  build fuzz
  local corpus
  corpus=$(mktemp -d)
  cp tests/fuzz/corpus/* "$corpus"
  build/fuzz/names_fuzz -max_total_time=30 -print_final_stats=1 "$corpus" 2>&1 | tail -n 3
  rm -rf "$corpus"
  windows
}

# The Debian way, in build/deb: a copy of the tree (the work in progress
# too), so the build leaves the source tree as it was.
package() {
  install_deps
  local out=$PWD/build/deb
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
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
  $sudo dpkg -i "$deb"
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
  *) echo "usage: $0 demo|test|package|windows" >&2; exit 2 ;;
esac
