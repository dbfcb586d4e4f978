#!/usr/bin/env bash
# What README.md shows of talven's own output is what talven prints, byte
# for byte, spaces at the ends of lines and all:
# - every transcript, an indented block whose first line is "$ COMMAND":
#   its commands are run in order in a fresh directory, by bash, with the
#   built talven first on PATH, standard error joined to standard output
#   as a terminal shows them, and each one's output compared with the
#   lines that follow it up to the next "$ ";
# - the table of outcomes: each row's message, its code spans read as a
#   Markdown reader shows them, is how a run that meets that outcome ends
#   on standard output, and the row's status is the run's.
# Run it in the quiet room (tests/support/quiet.cpp): no tone is played.
# usage: readme.sh README TALVEN LICENSE
#   LICENSE: where the banner of this build says the licence is; the
#   README shows a build for /usr/local, as cmake --install installs it.
set -uo pipefail
readme=$1 talven=$(realpath "$2") license=$3
shown_license=/usr/local/share/doc/talven/LICENSE
passed=0 failed=0

# Nothing that would reach a sound server or a user's own settings.
unset ALSA_CONFIG_PATH XDG_RUNTIME_DIR PULSE_SERVER PULSE_RUNTIME_PATH PIPEWIRE_REMOTE \
  PIPEWIRE_RUNTIME_DIR AUDIODEV
export HOME=/nonexistent LC_ALL=C.UTF-8

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
ln -s "$talven" "$work/bin/talven"

# The output as the README shows it, into shown: the licence where a
# build for /usr/local has it.
as_shown() { shown=${1//"MIT License: $license"/"MIT License: $shown_license"}; }

verdict() {  # verdict WHAT WANT GOT
  if [ "$2" == "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL: %s\n--- README.md\n%s\n--- talven (each line end marked $)\n%s\n' "$1" \
      "$(printf '%s' "$2" | sed 's/$/$/')" "$(printf '%s' "$3" | sed 's/$/$/')"
  fi
}

# ---- the transcripts ----

# Each block into a file of its own, the indent taken off: an indented
# block begins after a blank line with "    $ " and goes on over blank lines
# and indented ones; blank lines at its end are the paragraph's.
awk -v dir="$work" '
  function flush() { if (n) { while (n && lines[n] == "") n--; f = dir "/block" (++b);
                     for (i = 1; i <= n; i++) print lines[i] > f; close(f); printf "%d\n", start > (f ".line"); close(f ".line") } n = 0 }
  n && /^    / { lines[++n] = substr($0, 5); next }
  n && /^$/ { lines[++n] = ""; next }
  n { flush() }
  prev == "" && /^    \$ / { n = 1; lines[1] = substr($0, 5); start = NR }
  { prev = $0 }
  END { flush() }' "$readme"

for block in "$work"/block*; do
  [[ $block == *.line ]] && continue
  at=$(cat "$block.line")
  room=$(mktemp -d "$work/room.XXXXXX")
  # The commands, each with the lines it must print.
  cmds=() wants=()
  while IFS= read -r line; do
    if [[ $line == '$ '* ]]; then
      cmds+=("${line#'$ '}")
      wants+=("")
    else
      i=$((${#wants[@]} - 1))
      wants[i]+="$line"$'\n'
    fi
  done <"$block"
  # One shell for the block, so that $? and what a command made carry
  # over; a record separator after each command's output.
  script=$work/script
  : >"$script"
  for cmd in "${cmds[@]}"; do
    printf '(exit $rc); { %s\n} 2>&1; rc=$?; printf "\\036"\n' "$cmd" >>"$script"
  done
  outs=$(cd "$room" && PATH=$work/bin:$PATH rc=0 bash "$script"; printf x)
  outs=${outs%x}
  for i in "${!cmds[@]}"; do
    got=${outs%%$'\036'*}
    outs=${outs#*$'\036'}
    as_shown "$got"
    verdict "README.md line $at: \$ ${cmds[i]}" "${wants[i]}" "$shown"
  done
  rm -rf "$room"
done

# ---- the table of outcomes ----

# The runs that meet each outcome, in the table's order, in the working
# directory: each prints what reached standard output and returns the
# status.
pieces() {  # pieces SIZE NAME...: pieces of SIZE bytes of their own
  local size=$1 n
  shift
  for n in "$@"; do head -c "$size" /dev/zero | tr '\0' "${n: -1}" >"$n"; done
}
# Wait (10 s at most) for the output a run started in the background
# creates once it has looked at its set.
until_output() {
  local i
  for ((i = 0; i < 400; i++)); do
    [ -e .MYFILE.EXT.talven ] && break
    sleep 0.025
  done
}
run_last_short() { pieces 20480 MYFILE.001; pieces 5000 MYFILE.002; talven MYFILE.EXT; }
run_next_missing() { pieces 20480 MYFILE.001; talven MYFILE.EXT; }
run_invalid() { pieces 100 ABCDEFGHI.001; talven ABCDEFGHI.EXT; }
run_gap() { pieces 10240 MYFILE.001 MYFILE.002 MYFILE.004; talven MYFILE.EXT; }
run_short() { pieces 10240 MYFILE.001 MYFILE.003; pieces 5000 MYFILE.002; talven MYFILE.EXT; }
run_long() { pieces 1000 f.bin.001 f.bin.003; pieces 2000 f.bin.002; pieces 300 f.bin.004; talven f.bin; }
run_sizes_vary() {
  pieces 100 f.bin.001 f.bin.004
  pieces 130 f.bin.002
  pieces 90 f.bin.003
  pieces 50 f.bin.005
  talven f.bin
}
run_which_set() { pieces 100 F.001 f.bin.001; talven f.bin; }
run_same_piece() {
  local k
  for ((k = 0; k < 90; k++)); do printf -v k2 '%02d' "$k"; pieces 10 "f.bin.$k2"; done
  pieces 10 f.bin.90 f.bin.9000
  pieces 5 f.bin.9001
  talven f.bin
}
run_arriving() { pieces 1000 m.mkv.001 m.mkv.002 m.mkv.003 m.mkv.004; pieces 300 m.mkv.005.part; talven m.mkv; }
# 181 full lettered pieces, aa to gy, and a smaller f.bin.gz.
run_whole_or_piece() { head -c 18100 /dev/zero | split -b 100 - f.bin.; pieces 50 f.bin.gz; talven f.bin; }
run_not_opened() { pieces 10240 MYFILE.001; ln -s nowhere MYFILE.002; talven MYFILE.EXT; }
run_not_a_file() { pieces 10240 MYFILE.001; mkdir MYFILE.002; talven MYFILE.EXT; }
# This shell holds piece 002 open for writing; talven does not.
run_being_written() {
  local status
  pieces 10240 MYFILE.001
  pieces 5000 MYFILE.002
  exec 4>>MYFILE.002
  talven MYFILE.EXT 4>&-
  status=$?
  exec 4>&-
  return $status
}
# A join of MYFILE.001, a FIFO whose writer (this shell) is there before
# talven opens it, and MYFILE.002, held in piece 001 while "$@" runs;
# its output into out, the status of "$@" in held, its own the join's.
held_in_001() {
  local pid
  mkfifo MYFILE.001
  pieces 100 MYFILE.002
  exec 3<>MYFILE.001
  # Not a writer of its own: it would wait for itself.
  talven MYFILE.EXT >out 2>/dev/null 3>&- &
  pid=$!
  # Once the output's temporary is there, the set has been looked at.
  until_output
  "$@" 3>&-
  held=$?
  head -c 10240 /dev/zero >&3
  exec 3>&-
  wait "$pid"
}
# Piece 002 made a second name of the output, joined under its temporary
# name, while the join waits.
relink_002() { rm MYFILE.002; ln .MYFILE.EXT.talven MYFILE.002; }
run_is_output() {
  local status
  held_in_001 relink_002
  status=$?
  cat out
  return $status
}
run_not_read() {
  pieces 10240 MYFILE.001
  pieces 5000 MYFILE.002
  # strace knows a descriptor by the absolute path it leads to.
  strace -f -o /dev/null -P MYFILE.002 -P "$(pwd -P)/MYFILE.002" \
    -e inject=read,pread64,preadv,preadv2,splice,copy_file_range:error=EIO -- talven MYFILE.EXT
}
# Piece 002 grown while the join waits.
grow_002() { echo more >>MYFILE.002; }
run_changed() {
  local status
  held_in_001 grow_002
  status=$?
  cat out
  return $status
}
run_exists() { pieces 100 movie.mkv.001; echo old >movie.mkv; talven movie.mkv.001; }
run_out_not_opened() { pieces 100 MYFILE.001; mkdir MYFILE.EXT; talven MYFILE.EXT; }
# A second run into the output the first, waiting, joins into.
run_busy() {
  held_in_001 talven MYFILE.EXT
  return $held
}
# Nothing goes into the output: the refusal is on standard error.
run_is_stdout() {
  local status
  pieces 100 K.001
  echo "a log" >K.OUT
  talven K.OUT >>K.OUT 2>err
  status=$?
  cat err
  return $status
}
run_is_stderr() { pieces 100 K.001; talven K.OUT 2>>K.001; }
run_disk_full() { pieces 20480 MYFILE.001; prlimit --fsize=15000 talven MYFILE.EXT; }
run_write_error() { pieces 10240 MYFILE.001; pieces 5000 MYFILE.002; prlimit --fsize=12000 talven MYFILE.EXT; }
run_too_many() {
  local k
  for ((k = 1; k <= 999; k++)); do printf -v k3 '%03d' "$k"; pieces 10240 "MYFILE.$k3"; done
  talven MYFILE.EXT
}
run_size_differs() {
  pieces 10240 MYFILE.001
  pieces 500 MYFILE.002
  printf 'filename=MYFILE.EXT\nsize=999\ncrc32=00000000\n' >MYFILE.CRC
  talven MYFILE.EXT
}
run_piece_differs() {
  pieces 10240 MYFILE.001
  pieces 500 MYFILE.002
  md5sum MYFILE.001 >MD5SUMS
  echo "00000000000000000000000000000000  MYFILE.002" >>MD5SUMS
  talven MYFILE.EXT
}
# Something else put under the output's name while the join waits: the
# whole cannot be renamed over it.
made_a_directory() { mkdir MYFILE.EXT; }
run_not_put_in_place() {
  local status
  held_in_001 made_a_directory
  status=$?
  cat out
  return $status
}
run_whole_differs() {
  pieces 1000 f.bin.001
  pieces 10 f.bin.002
  echo "$(printf '0%.0s' {1..64})  f.bin" >f.bin.sha256
  talven f.bin
}
runs=(run_last_short run_next_missing run_invalid run_gap run_short run_long run_sizes_vary
  run_which_set run_same_piece run_whole_or_piece run_arriving run_not_opened run_not_a_file run_being_written run_is_output
  run_not_read run_changed
  run_exists run_out_not_opened run_busy run_is_stdout run_is_stderr run_disk_full run_write_error
  run_too_many run_size_differs run_piece_differs run_whole_differs run_not_put_in_place)

# A code span as a Markdown reader shows it: a space at both ends is one
# less at each.
span_text() {
  local s=$1
  [[ $s == ' '*' ' && $s == *[^\ ]* ]] && s=${s:1:${#s}-2}
  printf '%s' "$s"
}

rows=()
while IFS= read -r line; do rows+=("$line"); done < <(
  sed -n '/^| Outcome | Message | Status |$/,/^$/p' "$readme" | sed '1,2d;/^$/d')
verdict "the table of outcomes has a run for each row" "${#runs[@]} rows" "${#rows[@]} rows"
for i in "${!rows[@]}"; do
  [ "$i" -lt "${#runs[@]}" ] || break
  IFS='|' read -r _ outcome message status _ <<<"${rows[i]}"
  status=${status// /}
  # The message's lines, one a code span.
  want=() rest=$message
  while [[ $rest =~ \`([^\`]*)\` ]]; do
    want+=("$(span_text "${BASH_REMATCH[1]}")")
    rest=${rest#*"${BASH_REMATCH[0]}"}
  done
  room=$(mktemp -d "$work/room.XXXXXX")
  got=$(cd "$room" && PATH=$work/bin:$PATH && "${runs[i]}" 2>/dev/null; echo "status $?")
  rm -rf "$room"
  # The last lines of the output, the first of them perhaps after a
  # "Reading" text of its own line; then the status.
  mapfile -t lines <<<"${got%$'\n'status *}"
  n=${#want[@]} ok=1
  for ((k = 0; k < n; k++)); do
    line=${lines[${#lines[@]} - n + k]-}
    if ((k == 0)); then
      [[ $line == "${want[k]}" || $line == "Reading "*"       ${want[k]}" ]] || ok=0
    else
      [[ $line == "${want[k]}" ]] || ok=0
    fi
  done
  # What the README says, and what the run said where it differs.
  printf -v said '%s\n' "${want[@]}"
  printf -v ended '%s\n' "${lines[@]: -$n}"
  [ "$ok" -eq 1 ] && ended=$said
  verdict "outcome row $((i + 1)):${outcome% }" "${said}status $status" "${ended}${got##*$'\n'}"
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
