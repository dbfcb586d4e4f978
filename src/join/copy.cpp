// The copy engine: each piece's whole blocks the fastest way the system
// has, the rest block by block through the join's own buffer, each piece
// held to what its look saw.

#include "join/join.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// The platform copies in steps of this much, so that progress can show.
constexpr long long copy_step = 32LL << 20;

// A whole block did not reach the output: the disk is full, or the write
// failed for another cause (the disk's own error, a pipe whose reader left).
report whole_block_unwritten(const names& n, std::string why, bool no_room)
{
  return failed_call(no_room ? outcome::disk_full : outcome::write_error, "", n.output, std::move(why));
}

// The platform copies the whole blocks of a piece just opened, the fastest
// way it has; the loop reads what it leaves. pre: how much of a block it
// left half done.
report copy_piece(const names& n, join_state& j, disk& d, join_observer& seen, std::size_t& pre)
{
  constexpr long long block = static_cast<long long>(block_size);
  const long long whole = j.piece_size > 0 ? j.piece_size / block * block : 0;
  long long copied = 0;
  while (copied < whole) {
    const long long want = std::min(copy_step, whole - copied);
    long long got = 0;
    const copy_end end = d.copy_blocks(*j.piece, *j.output, want, got);
    // The cause first: what follows may change it.
    const std::string why = end == copy_end::done ? "" : d.cause();
    const bool full = end == copy_end::write_failed && d.out_of_room();
    copied += got;
    j.piece_bytes = copied;
    seen.copied(j, got);
    d.read_ahead_at(j.piece_no, copied);
    if (end == copy_end::read_failed)
      return {outcome::not_read, j.piece_name, "", j.piece_name, why};
    if (end == copy_end::write_failed)
      return whole_block_unwritten(n, why, full);
    if (got < want)
      break;
  }
  pre = static_cast<std::size_t>(copied % block);
  return {};
}

// The piece is not what its look saw. Of what went out of it nothing is
// sure: a copy that hands on the piece's own pages hands on the change
// too. The output goes back to where the piece began.
report changed(const names& n, join_state& j, disk& d)
{
  if (!d.take_back(*j.output, j.piece_at))
    return failed_call(outcome::changed, j.piece_name, n.output, d.cause());
  return {outcome::changed, j.piece_name};
}

// The piece's last read is done: it must still be what its look saw, the
// look its checksum files were met against. A write in place keeps its
// size and its file but moves its change time, which never goes back; a
// piece grown or cut shows in its size. This look stands for a read past
// the end: one call either way.
report check_as_looked(const piece_set& s, join_state& j, disk& d)
{
  const file_id& seen = s.pieces[static_cast<std::size_t>(j.piece_no - 1)].id;
  file_id now;
  if (!j.piece->look_again(now))
    return failed_call(outcome::not_read, j.piece_name, j.piece_name, d.cause());
  if (!now.regular || !now.same(seen) || now.size != seen.size || now.changed != seen.changed)
    return changed(s.target, j, d);
  return {};
}

// A piece of a set cut at one size ended after bytes: it must have the
// set's size where it is one of those that do. A file is held to its
// look's size as it is read; a FIFO's length shows only here.
report check_length(const piece_set& s, const join_state& j)
{
  const std::size_t k = static_cast<std::size_t>(j.piece_no);
  if (s.one_size && k <= s.sized_count && j.piece_bytes < s.size)
    return {outcome::short_piece, j.piece_name, s.pieces[k].name};
  if (s.one_size && ((k <= s.sized_count && j.piece_bytes > s.size) ||
                     (k > s.sized_count && s.most_after_sized >= 0 && j.piece_bytes > s.most_after_sized)))
    return {outcome::long_piece, j.piece_name};
  return {};
}

// The piece ended in a short block: it must be the last. A FIFO's length
// shows only at its end; a file's was known by its look.
report check_short(const piece_set& s, const join_state& j)
{
  const int k = j.piece_no;
  if (k < static_cast<int>(s.pieces.size()))
    return {outcome::short_piece, j.piece_name, s.pieces[static_cast<std::size_t>(k)].name};
  return {};
}

// A piece that brought nothing (a FIFO whose writer wrote nothing) with
// one after it that may hold something (a FIFO may): a download that
// never began, as an empty file there is.
report check_empty(const piece_set& s, const join_state& j)
{
  const std::size_t k = static_cast<std::size_t>(j.piece_no);
  if (j.piece_bytes != 0 || k >= s.pieces.size())
    return {};
  const auto later = s.pieces.begin() + static_cast<long>(k);
  if (std::any_of(later, s.pieces.end(), [](const piece& p) { return !p.id.regular || p.id.size > 0; }))
    return {outcome::short_piece, j.piece_name, s.pieces[k].name};
  return {};
}

// Close the piece that is open and open the next; the set's end where
// there is none.
report open_next_piece(const piece_set& s, join_state& j, disk& d, join_observer& seen)
{
  if (report r = seen.piece_closing(j))
    return r;
  j.piece->close();
  const int k = j.piece_no + 1;
  // The set ends where the directory said it does.
  if (k > static_cast<int>(s.pieces.size())) {
    seen.set_ended(s.target.output);
    return {outcome::completed_at_last_name};
  }
  // Gone since the look: what was there to join is not all joined.
  if (report r = open_piece(s, k, j, d))
    return r;
  d.read_ahead_at(k, 0);
  seen.piece_opened(j);
  return {};
}

}  // namespace

report join(const piece_set& s, join_state& j, disk& d, join_observer& seen)
{
  const names& n = s.target;
  // Off the stack: a join must not need more of it than any other run.
  static std::array<char, block_size> block_buf;
  seen.piece_opened(j);
  std::size_t pre = 0;
  if (report r = copy_piece(n, j, d, seen, pre))
    return r;

  // One pass a block; pre bytes of it may already be in the output.
  for (;;) {
    // A file is read no further than its look's size; where the read
    // comes to it, the file is looked at again.
    std::size_t want = block_size - pre;
    const long long left = j.piece_size < 0 ? -1 : j.piece_size - j.piece_bytes;
    const bool to_its_end = left >= 0 && left < static_cast<long long>(want);
    if (to_its_end)
      want = static_cast<std::size_t>(left);
    const long got_now = j.piece->read(block_buf.data(), want);
    if (got_now < 0)
      return failed_call(outcome::not_read, j.piece_name, j.piece_name, d.cause());
    // Ended before its size, or not what its look saw once read: what went
    // out of it is not the piece that was met.
    if (left >= 0 && got_now != static_cast<long long>(want))
      return changed(n, j, d);
    if (to_its_end)
      if (report r = check_as_looked(s, j, d))
        return r;
    const std::size_t len = static_cast<std::size_t>(got_now);
    const std::size_t got = pre + len;
    j.piece_bytes += got_now;
    seen.read(j, block_buf.data(), len);
    // A piece of a set cut at one size ends in a short block, and the
    // set goes on after it.
    const bool piece_end =
        got == 0 || (got < block_size && s.one_size && j.piece_no < static_cast<int>(s.pieces.size()));
    if (got > 0 && got < block_size) {
      // The last piece too: a FIFO may bring more than the set allows.
      if (!piece_end)
        if (report r = check_short(s, j); r || (r = check_length(s, j)))
          return r;
      if (j.output->write(block_buf.data(), len) != len)
        return failed_call(outcome::write_error, "", n.output, d.cause());
      if (!piece_end) {
        seen.piece_read(j);
        return {outcome::completed_at_short_block};
      }
    }
    if (piece_end) {
      if (report r = check_length(s, j); r || (r = check_empty(s, j)))
        return r;
      seen.piece_read(j);
      if (report r = open_next_piece(s, j, d, seen))
        return r;
    }
    if (got == block_size && j.output->write(block_buf.data(), len) != len)
      return whole_block_unwritten(n, d.cause(), d.out_of_room());
    pre = 0;
    if (piece_end)
      if (report r = copy_piece(n, j, d, seen, pre))
        return r;
  }
}

// ---- observers together ----

void observers::piece_opened(const join_state& j)
{
  for (join_observer* o : all)
    o->piece_opened(j);
}

void observers::copied(const join_state& j, long long n)
{
  for (join_observer* o : all)
    o->copied(j, n);
}

void observers::read(const join_state& j, const char* buf, std::size_t n)
{
  for (join_observer* o : all)
    o->read(j, buf, n);
}

void observers::piece_read(const join_state& j)
{
  for (join_observer* o : all)
    o->piece_read(j);
}

report observers::piece_closing(const join_state& j)
{
  for (join_observer* o : all)
    if (report r = o->piece_closing(j))
      return r;
  return {};
}

void observers::set_ended(const std::string& output)
{
  for (join_observer* o : all)
    o->set_ended(output);
}
