#!/usr/bin/env bash
# Makes doc/help-screen.png: the help screen as a real terminal shows it,
# xterm under Xvfb. Needs xvfb, xterm, x11-apps, imagemagick and
# fonts-dejavu-core (Debian); run from anywhere after building.
#
#   doc/screenshot.sh [TALVEN] [OUT.png]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
talven=$(realpath "${1:-$here/build/default/talven}")
out=${2:-$here/doc/help-screen.png}
# The picture is of the help screen the tests know (the build's
# generated/help-screen.txt): what the program prints must match it.
golden=$(dirname "$talven")/generated/help-screen.txt
[ -f "$golden" ] || { echo "no $golden: build the tests first" >&2; exit 1; }
if ! diff <("$talven" </dev/null | tail -n 22 | sed -E 's/ +░$//') "$golden" >&2; then
  echo "the help screen differs from $golden" >&2
  exit 1
fi
display=:$((90 + RANDOM % 9))
work=$(mktemp -d)
trap 'kill $xterm $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT

Xvfb "$display" -screen 0 1024x640x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1
# The program waits for a key on its help screen; the picture is taken then.
DISPLAY=$display LANG=C.UTF-8 xterm -geometry 80x26+0+0 -bg black -fg '#c0c0c0' \
  -fa 'DejaVu Sans Mono' -fs 12 -u8 -e sh -c "cd '$work' && '$talven'; sleep 30" &
xterm=$!
sleep 3
DISPLAY=$display xwd -root -silent >"$work/screen.xwd"
convert "$work/screen.xwd" -trim +repage "$out"
echo "wrote $out"
