// talven: rebuild a file from the numbered pieces it was cut into.

#include "join/checks.h"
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
  const long long whole = j.piece_size > 0 ? j.piece_size / block_size * block_size : 0;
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
  if (report r = sum_copied(j, copied))
    return r;
  j.piece_bytes = copied;
  pre = static_cast<std::size_t>(copied % block_size);
  return {};
}

// The piece is not what its look saw. Of what went out of it nothing is
// sure: a copy that hands on the piece's own pages hands on the change
// too. The output goes back to where the piece began.
report changed(const names& n, joining& j)
{
  if (!take_back(j.fw, j.piece_at))
    return failed_call(outcome::changed, j.infile, n.outfile);
  return {outcome::changed, j.infile};
}

// A piece of a set cut at one size ended after bytes: it must have the
// set's size where it is one of those that do. A file is held to its
// look's size as it is read; a FIFO's length shows only here.
report check_length(const piece_set& s, const joining& j)
{
  const std::size_t k = static_cast<std::size_t>(j.piece_no);
  if (s.one_size && k <= s.sized && j.piece_bytes < s.size)
    return {outcome::short_piece, j.infile, s.pieces[k].name};
  if (s.one_size && ((k <= s.sized && j.piece_bytes > s.size) ||
                     (k > s.sized && s.last_most >= 0 && j.piece_bytes > s.last_most)))
    return {outcome::long_piece, j.infile};
  return {};
}

// The piece ended in a short block: it must be the last. A FIFO's length
// shows only at its end; a file's was known by its look.
report check_short(const piece_set& s, const joining& j)
{
  const int k = j.piece_no;
  if (k < static_cast<int>(s.pieces.size()))
    return {outcome::short_piece, j.infile, s.pieces[static_cast<std::size_t>(k)].name};
  return {};
}

// A piece that brought nothing (a FIFO whose writer wrote nothing) with
// one after it that may hold something (a FIFO may): a download that
// never began, as an empty file there is.
report check_empty(const piece_set& s, const joining& j)
{
  const std::size_t k = static_cast<std::size_t>(j.piece_no);
  if (j.piece_bytes != 0 || k >= s.pieces.size())
    return {};
  const auto later = s.pieces.begin() + static_cast<long>(k);
  if (std::any_of(later, s.pieces.end(), [](const piece& p) { return !p.id.regular || p.id.size > 0; }))
    return {outcome::short_piece, j.infile, s.pieces[k].name};
  return {};
}

} // namespace

report join(const piece_set& s, joining& j)
{
  const names& n = s.of;
  // Off the stack: a join must not need more of it than any other run.
  static std::array<char, block_size> block_buf;
  reading(j);
  std::size_t pre = 0;
  if (report r = copy_piece(n, j, pre))
    return r;

  // One pass a block; pre bytes of it may already be in the output.
  for (;;) {
    // A file is read no further than its look's size, and one byte more
    // is asked where the read comes to it: there must be none.
    std::size_t want = block_size - pre;
    const long long left = j.piece_size < 0 ? -1 : j.piece_size - j.piece_bytes;
    const bool to_its_end = left >= 0 && left < static_cast<long long>(want);
    if (to_its_end)
      want = static_cast<std::size_t>(left) + 1;
    const long got_now = read_block(j.fr, block_buf.data(), want);
    if (got_now < 0)
      return failed_call(outcome::not_read, j.infile, j.infile);
    // Ended before its size, or gone on past it.
    if (left >= 0 && got_now != (to_its_end ? left : static_cast<long long>(want)))
      return changed(n, j);
    const std::size_t len = static_cast<std::size_t>(got_now);
    sum_read(j, block_buf.data(), len);
    const std::size_t got = pre + len;
    j.piece_bytes += got_now;
    progress(j.shown, got_now);
    // A piece of a set cut at one size ends in a short block, and the
    // set goes on after it.
    const bool piece_end = got == 0 || (got < block_size && s.one_size &&
                                        j.piece_no < static_cast<int>(s.pieces.size()));
    if (got > 0 && got < block_size) {
      // The last piece too: a FIFO may bring more than the set allows.
      if (!piece_end)
        if (report r = check_short(s, j); r || (r = check_length(s, j)))
          return r;
      if (write_block(j.fw, block_buf.data(), len) != len)
        return failed_call(outcome::write_error, "", n.outfile);
      if (!piece_end) {
        progress_end(j.shown);
        out("%s talvenned. \n", j.infile.c_str());
        return {outcome::last_block};
      }
    }
    if (piece_end) {
      if (report r = check_length(s, j); r || (r = check_empty(s, j)))
        return r;
      progress_end(j.shown);
      out("%s talvenned. \n", j.infile.c_str());
      if (report r = getnew_infile(s, j))
        return r;
    }
    if (got == block_size && write_block(j.fw, block_buf.data(), len) != len)
      return failed_call(outcome::disk_full, "", n.outfile);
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
  if (c.what == command::kind::help) {
    clrscr();
    logo_screen();
    help_menu();
    alldone(j, {outcome::help});
  }

  // The whole set is known before anything is written or touched: a
  // mistyped name, a gap or a piece cut short must not empty an existing
  // file, and the run's own text must go into none of them.
  const names n = file_sep(c.arg);
  report r = check_name(n);
  system_disk disk;
  set_found found;
  found.set.of = n;
  if (!r)
    found = find_set(n, disk);
  else
    found.set.kin = nearby(n, disk);
  // Against every piece looked at, whether the set was found or not.
  const report streams = check_streams(found.set, j);
  if (!r)
    r = found.refused;
  if (!r)
    r = streams;
  if (!r)
    r = check_output(found.set, j);
  clrscr();
  logo_screen();
  if (r)
    alldone(j, r);
  const piece_set& set = found.set;
  // What checksum files say of the pieces is met before anything is
  // written; what they say of the whole, once it is joined.
  sums checked = find_sums(found, disk);
  if (const report r = check_pieces(set, checked))
    alldone(j, r);
  j.checked = &checked;
  // Piece 1 gone since its look: not found, as a set without it is.
  if (const report r = open_piece(set, 1, j))
    alldone(j, r.what == outcome::not_found ? report{r.what, r.name} : r);
  if (const report r = open_outfile(set, j))
    alldone(j, r);
  // The whole set's space in one reservation: the output is laid out in
  // one run of disk, and no write has to find room for itself.
  reserve(j.fw, set_size(set));
  r = join(set, j);
  if (r.what == outcome::last_block || r.what == outcome::no_next)
    r = finish(set, j, r);
  r = check_whole(set, j, r);
  alldone(j, r);
}
