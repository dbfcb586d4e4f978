// The two files the join has open: the output, created once the set is
// known, and the piece being read, moved from one piece to the next.

#include "join/join.h"
#include "checksums/parse.h"
#include "set/set.h"
#include "text/text.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The run's own messages go to standard output: joined into the same
// file, they would be mixed with the pieces. A device (a terminal,
// /dev/null) mixes nothing.
report check_not_stdout(const names& n, const file_id& id, disk& d)
{
  file_id so;
  if (d.stdout_id(so) && !so.device && so.same(id))
    return {outcome::is_stdout, n.output};
  return {};
}

// An output that is a piece under another name, a link or a second hard
// link, must not be emptied: whatever name leads to it, it is the same file.
bool is_a_piece(const piece_set& s, const file_id& id)
{
  for (const piece& p : s.pieces)
    if (p.id.same(id))
      return true;
  return false;
}

// The checksum files in n's directory, by its listing (entries); where it
// could not be listed, by the names a set of n's name would have.
std::vector<std::string> sum_files_in(const names& n, bool listed, const std::vector<std::string>& entries,
                                      bool but_its_own_name)
{
  std::vector<std::string> sums;
  if (listed) {
    for (const std::string& e : entries)
      if (named_as_a_sum_file(e) && !(but_its_own_name && same_letters(e, n.own_name)))
        sums.push_back(n.dir + e);
  } else {
    for (const std::string& e : sum_file_names(n))
      sums.push_back(n.dir + e);
  }
  return sums;
}

// The checksum files beside the set, as f listed its directory.
std::vector<std::string> sum_files_beside(const set_found& f, bool but_the_output)
{
  return sum_files_in(f.set.target, f.listed, f.entries, but_the_output);
}

// The output refused as another name of a piece or a checksum file.
report a_name_of(const names& out, const std::string& other, const char* what)
{
  return {outcome::invalid_name, "", "", out.output, "a name of " + other + ", " + what};
}

// The output that is one of pieces or sums (by what it is), refused as that.
report one_of(const names& out, const output_seen& o, const std::vector<std::string>& pieces,
              const std::vector<std::string>& sums, disk& d)
{
  const long piece = d.same_file_among(pieces, o.id);
  if (piece >= 0)
    return a_name_of(out, pieces[static_cast<std::size_t>(piece)], "a piece");
  const long sum = d.same_file_among(sums, o.id);
  if (sum >= 0)
    return a_name_of(out, sums[static_cast<std::size_t>(sum)], "a checksum file");
  return {};
}

// Tell the system the set, so it may read ahead of the copy.
void read_ahead(const piece_set& s, disk& d)
{
  std::vector<std::string> names;
  std::vector<long long> sizes;
  for (const piece& p : s.pieces) {
    names.push_back(p.name);
    sizes.push_back(p.id.regular ? p.id.size : -1);
  }
  d.read_ahead_start(names, sizes);
}

// A name -o gives, the file there or not: never one talven itself would
// read as a piece of a set there or as a checksum file, never one the
// system cannot keep as it is spelt.
report check_typed_output(const names& out, disk& d)
{
  if (out.own_name.empty() || out.own_name == "." || out.own_name == ".." || !name_allowed(out.output))
    return {outcome::invalid_name};
  if (named_as_a_sum_file(out.own_name))
    return {outcome::invalid_name, "", "", out.output, "a checksum file's name"};
  if (names_a_piece(out) || would_be_a_piece(out.output, d))
    return {outcome::invalid_name, "", "", out.output, "a piece's name"};
  return {};
}

// Put in another directory, an existing output is no piece of a set there,
// nor a checksum file there, whatever its name.
report check_output_in_its_directory(const piece_set& s, const output_seen& o, disk& d)
{
  const names& out = s.output;
  if (a_piece_in_its_directory(out.output, d))
    return {outcome::invalid_name, "", "", out.output, "a piece"};
  if (named_as_a_sum_file(out.own_name))
    return {outcome::invalid_name, "", "", out.output, "a checksum file"};
  std::vector<std::string> entries, pieces;
  const bool listed = d.list_dir(out.dir, entries);
  if (listed)
    for (const std::string& p : piece_like(out.dir, entries))
      if (!same_letters(p.substr(out.dir.size()), out.own_name) &&
          !named_as_a_sum_file(p.substr(out.dir.size())))
        pieces.push_back(p);
  return one_of(out, o, pieces, sum_files_in(out, listed, entries, true), d);
}

}  // namespace

report check_name(const names& n)
{
  // "." and ".." are directories, never a file to create.
  if (n.own_name.empty() || n.own_name == "." || n.own_name == ".." || !name_allowed(n.output))
    return {outcome::invalid_name};
  // Writing to one of the pieces would destroy what is being joined; the
  // set is named by the file it was cut from.
  if (names_a_piece(n))
    return {outcome::invalid_name, "", "", n.output,
            "a piece; name the file it was cut from, as in: talven " + n.dir + n.base + ".EXT"};
  return {};
}

output_seen look_at_output(const names& n, disk& d)
{
  output_seen o;
  std::string why;
  o.there = d.look(n.output, o.id, why);
  return o;
}

stream_check check_streams(const piece_set& s, const output_seen& o, disk& d)
{
  // The run's own text must not go into what it reads or writes: such a
  // stream is none of the run's, and the refusal goes to the other.
  file_id out_id, err_id;
  const bool out_there = d.stdout_id(out_id) && !out_id.device;
  const bool err_there = d.stderr_id(err_id) && !err_id.device;
  const bool output_there = o.there == open_result::ok;
  stream_check c;
  std::string& out_is = c.out_is;
  std::string& err_is = c.err_is;
  for (const piece& p : s.pieces) {
    if (out_there && out_is.empty() && p.id.same(out_id))
      out_is = p.name;
    if (err_there && err_is.empty() && p.id.same(err_id))
      err_is = p.name;
  }
  // A piece past a gap, or of a set the name did not settle on, is still
  // no stream's to write into; a file the system cannot tell apart from
  // others is not held against them.
  for (const std::string& other : s.stray_pieces) {
    if (!(out_there && out_is.empty()) && !(err_there && err_is.empty()))
      break;
    file_id id;
    std::string why;
    if (d.look(other, id, why) != open_result::ok || id.told == file_id::known::nothing)
      continue;
    if (out_there && out_is.empty() && id.same(out_id))
      out_is = other;
    if (err_there && err_is.empty() && id.same(err_id))
      err_is = other;
  }
  if (output_there && out_there && out_is.empty() && o.id.same(out_id))
    out_is = s.output.output;
  if (output_there && err_there && err_is.empty() && o.id.same(err_id))
    err_is = s.output.output;
  if (!out_is.empty())
    c.refused = {outcome::is_stdout, out_is};
  else if (!err_is.empty())
    c.refused = {outcome::is_stderr, err_is};
  return c;
}

stream_check check_streams_to_stdout(const set_found& f, disk& d)
{
  stream_check c = check_streams(f.set, output_seen{}, d);
  // The bytes would go into a checksum file the run reads: the shell has
  // emptied it already, and what it said is lost with it. A file the
  // system cannot tell apart from others is not held against them.
  file_id out_id, err_id;
  const bool out_there = d.stdout_id(out_id) && !out_id.device && out_id.told != file_id::known::nothing;
  const std::vector<std::string> sums = sum_files_beside(f, false);
  if (c.out_is.empty() && out_there) {
    const long sum = d.same_file_among(sums, out_id);
    if (sum >= 0)
      c.out_is = sums[static_cast<std::size_t>(sum)];
  }
  // The run's lines, which all go to standard error, would go into it too.
  const bool err_there = d.stderr_id(err_id) && !err_id.device && err_id.told != file_id::known::nothing;
  if (c.err_is.empty() && err_there) {
    const long sum = d.same_file_among(sums, err_id);
    if (sum >= 0)
      c.err_is = sums[static_cast<std::size_t>(sum)];
  }
  // Standard error into standard output would put the run's text among
  // the joined bytes: it goes nowhere, and the join does not begin.
  if (c.err_is.empty() && out_there && err_there && err_id.same(out_id))
    c.err_is = "Standard output";
  if (!c.out_is.empty())
    c.refused = {outcome::is_stdout, c.out_is};
  else if (!c.err_is.empty())
    c.refused = {outcome::is_stderr, c.err_is};
  return c;
}

report open_stdout_output(join_state& j, disk& d)
{
  j.output_name = "standard output";
  if (!d.open_stdout(j.output))
    return failed_call(outcome::out_not_opened, j.output_name, j.output_name, d.cause());
  return {};
}

void joining_into_stdout(const piece_set& s, join_state& j, disk& d)
{
  read_ahead(s, d);
  j.output_name = "standard output";
}

report told_of_stdout(const piece_set& s, report r)
{
  if (r.failed_on != s.target.output && r.failed_on != s.output.output)
    return r;
  r.failed_on = "standard output";
  // No disk: a pipe whose reader left, say. A full disk is still that.
  if (r.what == outcome::write_error)
    r.what = outcome::stdout_unwritten;
  return r;
}

report check_pieces_unwritten(const piece_set& s, disk& d)
{
  // A piece still being written (a download under way) would be joined as
  // far as it has come.
  for (const piece& p : s.pieces)
    if (p.id.regular && d.written_elsewhere(p.name))
      return {outcome::being_written, p.name};
  return {};
}

report check_output(const set_found& f, const output_seen& o, disk& d)
{
  // Whatever name leads to an existing output (a link, a second hard link,
  // Windows' short name), it is never a piece of another set beside this
  // one, nor a checksum file: by what it is, not by how it is named.
  const piece_set& s = f.set;
  if (s.output_typed)
    if (report r = check_typed_output(s.output, d))
      return r;
  if (o.there != open_result::ok)
    return {};
  const names& n = s.target;
  const names& out = s.output;
  std::vector<std::string> pieces;
  // A checksum file is told as that, though its name may look like a piece's.
  for (const auto* others : {&s.other_sets_pieces, &s.stray_pieces})
    for (const std::string& other : *others)
      if (!same_letters(other.substr(dir_part(other)), n.own_name) &&
          !named_as_a_sum_file(other.substr(dir_part(other))))
        pieces.push_back(other);
  const std::vector<std::string> sums = sum_files_beside(f, true);
  if (report r = one_of(out, o, pieces, {}, d))
    return r;
  if (out.output != n.output)
    if (report r = check_output_in_its_directory(s, o, d))
      return r;
  // A link may lead into another directory, to a piece of a set there
  // (one to the set's own pieces is refused as that, further on).
  const std::string target = d.link_target(out.output);
  const bool own_piece = std::any_of(s.pieces.begin(), s.pieces.end(),
                                     [&](const auto& p) { return same_letters(p.name, target); });
  if (target != out.output && !own_piece && a_piece_in_its_directory(target, d))
    return a_name_of(out, target, "a piece");
  if (target != out.output && named_as_a_sum_file(target.substr(dir_part(target))))
    return a_name_of(out, target, "a checksum file");
  return one_of(out, o, {}, sums, d);
}

report open_piece(const piece_set& s, int k, join_state& j, disk& d)
{
  const piece& p = s.pieces[static_cast<std::size_t>(k - 1)];
  j.piece_name = p.name;
  const open_result r = d.open_read(j.piece_name, j.piece);
  if (r == open_result::missing)
    return failed_call(outcome::not_found, j.piece_name, j.piece_name, d.cause());
  if (r == open_result::failed) {
    std::string why = d.cause();
    // A writer that came since the set was looked at keeps it from a
    // system that opens a piece as no writer may share it.
    if (d.written_elsewhere(j.piece_name))
      return {outcome::being_written, j.piece_name};
    return failed_call(outcome::not_opened, j.piece_name, j.piece_name, std::move(why));
  }
  const file_id& now = j.piece->id;
  // Replaced since the look: a device or a directory is still no piece.
  if (!now.regular && !now.fifo)
    return {outcome::not_a_file, j.piece_name};
  if (j.output && now.same(j.output->id))
    return {outcome::is_output, j.piece_name};
  // The set's rules, and its checksum files, were met by what the look
  // saw: another file in its place, or the same one grown, cut or written
  // over since, is not that piece. A FIFO has no size to keep; its length
  // shows only as it is read.
  if (now.regular &&
      (!p.id.regular || !now.same(p.id) || now.size != p.id.size || now.changed != p.id.changed))
    return {outcome::changed, j.piece_name};
  j.piece_no = k;
  j.piece_size = now.regular ? p.id.size : -1;
  j.piece_at += j.piece_bytes;
  j.piece_bytes = 0;
  return {};
}

report check_output_may_be_made(const piece_set& s, const output_seen& o, bool test)
{
  const names& n = s.target;
  const names& out = s.output;
  // Named by its piece, or by the .CRC beside it, the output is a name the
  // user did not type: what is there under it stays.
  // A test replaces nothing, and so keeps nothing from being replaced.
  if ((s.named_by_a_piece || !s.named_by_a_sum_file.empty()) && !s.output_typed && !test &&
      o.there != open_result::missing)
    return {outcome::exists, out.output, "", out.output,
            "not rebuilt over; to rebuild it, name it: talven " +
                (out.output == n.output ? "" : "-o " + out.output + " ") + n.output};
  if (o.there == open_result::ok && is_a_piece(s, o.id))
    return {outcome::invalid_name};
  return {};
}

report open_output(const piece_set& s, const output_seen& o, join_state& j, disk& d)
{
  const names& n = s.output;
  // Before the open empties it, and again once it is open.
  if (o.there == open_result::ok)
    if (report r = check_not_stdout(n, o.id, d))
      return r;
  // A second run would cut what the first is joining: it goes no further.
  const create_result made = d.open_create(n.output, j.output);
  if (made == create_result::failed)
    return failed_call(outcome::out_not_opened, n.output, n.output, d.cause());
  // What stands in the temporary's way is told by its own name.
  if (made == create_result::in_the_way) {
    const std::string why = d.cause();
    return failed_call(outcome::out_not_opened, n.output, d.temporary_name(n.output),
                       why + "; it is in the way of the joined file, remove it if no run is joining into " +
                           n.output);
  }
  if (made == create_result::busy)
    return {outcome::busy, n.output};
  // The name may have been made to lead elsewhere since the look: only
  // what is open now is sure, and it is cut only once it is no piece. A
  // file the output is to replace is no piece and no stream either.
  file_id replaced;
  const bool replacing = d.replaces(*j.output, replaced);
  if (is_a_piece(s, j.output->id) || (replacing && is_a_piece(s, replaced)))
    return {outcome::invalid_name};
  if (report r = check_not_stdout(n, j.output->id, d))
    return r;
  if (replacing)
    if (report r = check_not_stdout(n, replaced, d))
      return r;
  // The join goes ahead now: the pieces may be brought in while the cut,
  // which can wait on the disk a while, is made.
  read_ahead(s, d);
  if (!d.cut_to_nothing(*j.output))
    return failed_call(outcome::out_not_opened, n.output, n.output, d.cause());
  j.output_name = n.output;
  return {};
}

report finish(const piece_set& s, join_state& j, disk& d, const report& done)
{
  // Space still set aside past the end is no finished file.
  if (!d.release(*j.output))
    return failed_call(outcome::write_error, "", s.output.output, d.cause());
  return done;
}

report put_in_place(const piece_set& s, join_state& j, disk& d, const report& done, bool lasting)
{
  if (!completed(done))
    return done;
  const names& n = s.output;
  std::string joined_at;
  if (!d.put_in_place(*j.output, joined_at)) {
    const std::string why = d.cause();
    if (joined_at.empty())
      return failed_call(outcome::write_error, "", n.output, why);
    return {outcome::not_put_in_place, n.output, joined_at, n.output, why};
  }
  // What the pieces are removed for must outlast a power cut. A FIFO or
  // a device keeps nothing to flush: no piece is removed for it.
  if (lasting && j.output->id.regular && !d.make_lasting(*j.output))
    return failed_call(outcome::write_error, "", n.output, d.cause());
  // A write the kernel could not finish may show only when the file is
  // closed.
  if (j.output->close() != 0)
    return failed_call(outcome::write_error, "", n.output, d.cause());
  return done;
}

void close_join(join_state& j, disk& d)
{
  if (j.output) {
    d.release(*j.output);
    j.output->close();
  }
  if (j.output_back)
    j.output_back->close();
  if (j.piece)
    j.piece->close();
}
