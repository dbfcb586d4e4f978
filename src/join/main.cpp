// talven: rebuild a file from the numbered pieces it was cut into.

#include "join/join.h"
#include "present/present.h"

#include <algorithm>
#include <array>

namespace {

// The platform copies in steps of this much, so that progress can show.
constexpr long long copy_step = 32LL << 20;

// The platform copies the whole blocks of a piece just opened, the fastest
// way it has; the loop reads what it leaves. pre: how much of a block it
// left half done.
report copy_piece(const names& n, joining& j, std::size_t& pre)
{
  const long long whole = j.fr.id.regular ? j.fr.id.size / block_size * block_size : 0;
  long long copied = 0;
  while (copied < whole) {
    const long long want = std::min(copy_step, whole - copied);
    long long got = 0;
    const copy_end end = copy_blocks(j.fr, j.fw, want, got);
    // The cause first: what follows may change it.
    const std::string why = end == copy_end::done ? "" : sys_cause();
    copied += got;
    progress(j.shown, got);
    read_ahead_at(j.piece_no, copied);
    if (end == copy_end::read_failed)
      return {outcome::not_read, j.infile, "", j.infile, why};
    if (end == copy_end::write_failed)
      return {outcome::disk_full, "", "", n.outfile, why};
    if (got < want)
      break;
  }
  j.piece_bytes = copied;
  pre = static_cast<std::size_t>(copied % block_size);
  return {};
}

// Piece k of a set cut at an odd size ended after bytes: it must have the
// set's size, unless it is the last. What was read counts, not what the
// look saw: a piece may have changed since.
report check_length(const piece_set& s, const joining& j)
{
  const int k = j.piece_no;
  if (s.odd && k < static_cast<int>(s.pieces.size()) && j.piece_bytes != s.pieces[0].id.size)
    return {outcome::short_piece, j.infile, s.pieces[static_cast<std::size_t>(k)].name};
  return {};
}

// The piece ended in a short block: it must be the last. A FIFO's length
// shows only at its end; a file may have changed.
report check_short(const piece_set& s, const joining& j)
{
  const int k = j.piece_no;
  if (k < static_cast<int>(s.pieces.size()))
    return {outcome::short_piece, j.infile, s.pieces[static_cast<std::size_t>(k)].name};
  return {};
}

} // namespace

report join(const names& n, const piece_set& s, joining& j)
{
  std::array<char, block_size> block_buf;
  reading(j);
  std::size_t pre = 0;
  if (report r = copy_piece(n, j, pre))
    return r;

  // One pass a block; pre bytes of it may already be in the output.
  for (;;) {
    const long got_now = read_block(j.fr, block_buf.data(), block_size - pre);
    if (got_now < 0)
      return {outcome::not_read, j.infile, "", j.infile, sys_cause()};
    const std::size_t len = static_cast<std::size_t>(got_now);
    const std::size_t got = pre + len;
    j.piece_bytes += got_now;
    progress(j.shown, got_now);
    // A piece of a set cut at an odd size ends in a short block, and the
    // set goes on after it.
    const bool piece_end = got == 0 || (got < block_size && s.odd &&
                                        j.piece_no < static_cast<int>(s.pieces.size()));
    if (got > 0 && got < block_size) {
      if (!piece_end)
        if (report r = check_short(s, j))
          return r;
      if (write_block(j.fw, block_buf.data(), len) != len)
        return {outcome::write_error, "", "", n.outfile, sys_cause()};
      if (!piece_end) {
        progress_end(j.shown);
        out("%s talvenned. \n", j.infile.c_str());
        return {outcome::last_block};
      }
    }
    if (piece_end) {
      if (report r = check_length(s, j))
        return r;
      progress_end(j.shown);
      out("%s talvenned. \n", j.infile.c_str());
      if (report r = getnew_infile(n, s, j))
        return r;
    }
    if (got == block_size && write_block(j.fw, block_buf.data(), len) != len)
      return {outcome::disk_full, "", "", n.outfile, sys_cause()};
    if (j.piece_no > max_pieces)
      return {outcome::too_many};
    pre = 0;
    if (piece_end)
      if (report r = copy_piece(n, j, pre))
        return r;
  }
}

int talven_main(int argc, char** argv)
{
  con_init();
  joining j;
  // Before the screen is touched: a mistyped option is told on standard
  // error alone, as a Unix tool tells it.
  const command c = read_command(argc, argv);
  if (c.what == command::kind::usage)
    alldone(j, {outcome::usage, c.arg});
  // The banner alone, for a script that wants to know the version.
  if (c.what == command::kind::version) {
    logo_screen();
    alldone(j, {outcome::version});
  }
  clrscr();
  logo_screen();
  if (c.what == command::kind::help) {
    help_menu();
    alldone(j, {outcome::help});
  }

  const names n = file_sep(c.arg);
  if (const report r = check_name(n))
    alldone(j, r);
  // The whole set is known before the output is touched: a mistyped
  // name, a gap or a piece cut short must not empty an existing file.
  system_disk disk;
  const set_found found = find_set(n, disk);
  if (found.refused)
    alldone(j, found.refused);
  const piece_set& set = found.set;
  if (const report r = open_piece(set, 1, j))
    alldone(j, r);
  if (const report r = open_outfile(n, set, j))
    alldone(j, r);
  // The whole set's space in one reservation: the output is laid out in
  // one run of disk, and no write has to find room for itself.
  reserve(j.fw, set_size(set));
  report r = join(n, set, j);
  if (r.what == outcome::last_block || r.what == outcome::no_next)
    r = finish(n, j, r);
  alldone(j, r);
}
