// The two streams: the output, created once the set is known, and the
// piece being read, moved from one piece to the next.

#include "join/checks.h"
#include "join/join.h"
#include "present/present.h"

#include <vector>

namespace {

// The run's own messages go to standard output: joined into the same
// file, they would be mixed with the pieces. A device (a terminal,
// /dev/null) mixes nothing.
report check_not_stdout(const names& n, const file_id& id)
{
  file_id so;
  if (stdout_id(so) && !so.device && so.same(id))
    return {outcome::is_stdout, n.outfile};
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

// Tell the system the set, so it may read ahead of the copy.
void read_ahead(const piece_set& s)
{
  std::vector<std::string> names;
  std::vector<long long> sizes;
  for (const piece& p : s.pieces) {
    names.push_back(p.name);
    sizes.push_back(p.id.regular ? p.id.size : -1);
  }
  read_ahead_start(names, sizes);
}

} // namespace

void reading(joining& j)
{
  out("Reading %s       ", j.infile.c_str());
  progress_start(j.shown, j.fr.id);
}

report check_name(const names& n)
{
  // "." and ".." are directories, never a file to create.
  if (n.last.empty() || n.last == "." || n.last == ".." || !name_allowed(n.outfile))
    return {outcome::invalid_name};
  // Writing to one of the pieces would destroy what is being joined; the
  // set is named by the file it was cut from.
  if (names_a_piece(n))
    return {outcome::invalid_name, "", "", n.outfile,
            "a piece; name the file it was cut from, as in: talven " + n.dir + n.typed + ".EXT"};
  return {};
}

report check_streams(const piece_set& s, joining& j)
{
  // The run's own text must not go into what it reads or writes: such a
  // stream is none of the run's, and the refusal goes to the other.
  file_id out_id, err_id;
  const bool out_there = stdout_id(out_id) && !out_id.device;
  const bool err_there = stderr_id(err_id) && !err_id.device;
  j.output_seen = look(s.of.outfile, j.output_id);
  const file_id& o = j.output_id;
  const bool output_there = j.output_seen == open_result::ok;
  std::string out_is, err_is;
  for (const piece& p : s.pieces) {
    if (out_there && out_is.empty() && p.id.same(out_id))
      out_is = p.name;
    if (err_there && err_is.empty() && p.id.same(err_id))
      err_is = p.name;
  }
  // A piece past a gap, or of a set the name did not settle on, is still
  // no stream's to write into; a file the system cannot tell apart from
  // others is not held against them.
  for (const std::string& other : s.kin) {
    if (!(out_there && out_is.empty()) && !(err_there && err_is.empty()))
      break;
    file_id id;
    if (look(other, id) != open_result::ok || id.told == file_id::known::nothing)
      continue;
    if (out_there && out_is.empty() && id.same(out_id))
      out_is = other;
    if (err_there && err_is.empty() && id.same(err_id))
      err_is = other;
  }
  if (output_there && out_there && out_is.empty() && o.same(out_id))
    out_is = s.of.outfile;
  if (output_there && err_there && err_is.empty() && o.same(err_id))
    err_is = s.of.outfile;
  con_route(out_is.empty(), err_is.empty());
  if (!out_is.empty())
    return {outcome::is_stdout, out_is};
  if (!err_is.empty())
    return {outcome::is_stderr, err_is};
  return {};
}

report check_output(const piece_set& s, const joining& j)
{
  // An output of other names may be a piece of another set beside this
  // one: a piece is never emptied.
  if (j.output_seen != open_result::ok || !has_other_names(s.of.outfile))
    return {};
  for (const std::string& other : s.others) {
    file_id id;
    if (look(other, id) == open_result::ok && id.same(j.output_id))
      return {outcome::invalid_name, "", "", s.of.outfile, "a name of " + other + ", a piece"};
  }
  return {};
}

report open_piece(const piece_set& s, int k, joining& j)
{
  const piece& p = s.pieces[static_cast<std::size_t>(k - 1)];
  j.infile = p.name;
  const open_result r = open_read(j.fr, j.infile);
  if (r == open_result::missing)
    return failed_call(outcome::not_found, j.infile, j.infile);
  if (r == open_result::failed)
    return failed_call(outcome::not_opened, j.infile, j.infile);
  // Replaced since the look: a device or a directory is still no piece.
  if (!j.fr.id.regular && !j.fr.id.fifo)
    return {outcome::not_a_file, j.infile};
  if (j.fw.is_open() && j.fr.id.same(j.fw.id))
    return {outcome::is_output, j.infile};
  // The set's rules, and its checksum files, were met by what the look
  // saw: another file in its place, or the same one grown, cut or written
  // over since, is not that piece. A FIFO has no size to keep; its length
  // shows only as it is read.
  if (j.fr.id.regular && (!p.id.regular || !j.fr.id.same(p.id) || j.fr.id.size != p.id.size ||
                          j.fr.id.changed != p.id.changed))
    return {outcome::changed, j.infile};
  j.piece_no = k;
  j.piece_size = j.fr.id.regular ? p.id.size : -1;
  j.piece_at += j.piece_bytes;
  j.piece_bytes = 0;
  return {};
}

report open_outfile(const piece_set& s, joining& j)
{
  const names& n = s.of;
  const file_id& o = j.output_id;
  const open_result seen = j.output_seen;
  // Named by its piece, the output is a name the user did not type: what
  // is there under it stays.
  if (s.named_by_a_piece && seen != open_result::missing)
    return {outcome::exists, n.outfile, "", n.outfile,
            "not rebuilt over; to rebuild it, name it: talven " + n.outfile};
  const bool there = seen == open_result::ok;
  if (there && is_a_piece(s, o))
    return {outcome::invalid_name};
  out("\nCreating  %s\n\n", n.outfile.c_str());
  // Before the open empties it, and again once it is open.
  if (there)
    if (report r = check_not_stdout(n, o))
      return r;
  // A second run would cut what the first is joining: it goes no further.
  const create_result made = open_create(j.fw, n.outfile);
  if (made == create_result::busy)
    return {outcome::busy, n.outfile};
  if (made == create_result::failed)
    return failed_call(outcome::out_not_opened, n.outfile, n.outfile);
  // The name may have been made to lead elsewhere since the look: only
  // what is open now is sure, and it is cut only once it is no piece.
  if (is_a_piece(s, j.fw.id))
    return {outcome::invalid_name};
  if (report r = check_not_stdout(n, j.fw.id))
    return r;
  // The join goes ahead now: the pieces may be brought in while the cut,
  // which can wait on the disk a while, is made.
  read_ahead(s);
  if (!cut_to_nothing(j.fw))
    return failed_call(outcome::out_not_opened, n.outfile, n.outfile);
  return {};
}

report getnew_infile(const piece_set& s, joining& j)
{
  // A FIFO's entries are met only once it has been read.
  if (report r = sum_piece_done(j))
    return r;
  j.fr.close();
  const int k = j.piece_no + 1;
  // The set ends where the directory said it does.
  if (k > static_cast<int>(s.pieces.size())) {
    beep();
    out("%s talvenned. \n", s.of.outfile.c_str());
    return {outcome::no_next};
  }
  // Gone since the look: what was there to join is not all joined.
  if (report r = open_piece(s, k, j))
    return r;
  read_ahead_at(k, 0);
  reading(j);
  return {};
}

report finish(const piece_set& s, joining& j, const report& done)
{
  const names& n = s.of;
  // A write the kernel could not finish may show only when the file is
  // closed; space still set aside past the end is no finished file either.
  if (!release(j.fw))
    return failed_call(outcome::write_error, "", n.outfile);
  if (j.fw.close() != 0)
    return failed_call(outcome::write_error, "", n.outfile);
  return done;
}
