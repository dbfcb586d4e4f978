// Where the output goes, and which names of a run reach the same one.

#include "cli/outputs.h"
#include "checksums/check.h"
#include "join/join.h"
#include "set/conventions.h"
#include "text/text.h"

#include <utility>

namespace {

bool is_directory(const std::string& path, disk& d)
{
  file_id id;
  std::string why;
  return d.look(path, id, why) == open_result::ok && !id.regular && !id.fifo && !id.device;
}

// The set a name stands for, as its join finds it; false where the join
// would refuse it (it is then told by its own join).
bool set_of(const std::string& arg, const run_options& o, disk& d, set_found& s)
{
  report r;
  const output_named named = output_named_by_the_name(arg, d, r);
  if (r)
    return false;
  set_found found = find_set(named.target, d);
  if (found.refused || found.set.pieces.empty())
    return false;
  put_output(found.set, o, d);
  s = std::move(found);
  return true;
}

// Two names of one directory: by its identity where the system tells it,
// else by its spelling.
bool one_directory(const std::string& a, const std::string& b, disk& d)
{
  if (a == b)
    return true;
  file_id da, db;
  std::string why;
  return d.look(a.empty() ? "." : a, da, why) == open_result::ok &&
         d.look(b.empty() ? "." : b, db, why) == open_result::ok && da.told != file_id::known::nothing &&
         db.told != file_id::known::nothing && da.same(db);
}

bool one_name(const names& a, const names& b, disk& d)
{
  return same_letters(a.own_name, b.own_name) && one_directory(a.dir, b.dir, d);
}

bool one_output(const names& a, const names& b, disk& d)
{
  if (one_name(a, b, d))
    return true;
  // Links that lead to one name, there or not yet: the second join would
  // be put in place over the first.
  const std::string to_a = d.link_target(a.output), to_b = d.link_target(b.output);
  if ((to_a != a.output || to_b != b.output) && one_name(split_target(to_a), split_target(to_b), d))
    return true;
  // Two names of one file that is there (a link, a second hard link): the
  // second join would replace the first.
  file_id x, y;
  std::string why;
  return d.look(a.output, x, why) == open_result::ok && d.look(b.output, y, why) == open_result::ok &&
         x.told != file_id::known::nothing && y.told != file_id::known::nothing && x.same(y);
}

// One set, however it was named: its first piece is one file.
bool one_set(const piece_set& a, const piece_set& b)
{
  const file_id& x = a.pieces.front().id;
  const file_id& y = b.pieces.front().id;
  if (x.told == file_id::known::nothing || y.told == file_id::known::nothing)
    return same_letters(a.pieces.front().name, b.pieces.front().name);
  return x.same(y);
}

}  // namespace

bool names_a_directory(const std::string& path, disk& d)
{
  // A name spelt as a directory's is one, made or not.
  return dir_part(path) == path.size() || is_directory(path, d);
}

output_named output_named_by_the_name(const std::string& arg, disk& d, report& r)
{
  output_named named{split_target(arg)};
  r = check_name(named.target);
  // A base-name piece tells no extension: the set's .CRC beside it may,
  // as a glob of *.001 hands such pieces in.
  if (r && names_a_piece(named.target)) {
    const output_named by = output_named_by_its_crc(named.target, d);
    if (!by.typed) {
      named = by;
      r = {};
    }
  } else if (!r) {
    named = output_named_by(named.target, d);
  }
  if (!r)
    r = named.refused;
  if (!r && !named.typed)
    r = check_name(named.target);
  return named;
}

void put_output(piece_set& s, const run_options& o, disk& d)
{
  s.output = s.target;
  s.output_typed = false;
  if (o.output.empty())
    return;
  const bool into_directory = names_a_directory(o.output, d);
  s.output = split_target(into_directory ? path_in(o.output, s.target.own_name) : o.output);
  s.output_typed = !into_directory;
}

names_planned plan_names(const std::vector<std::string>& names, const run_options& o, disk& d)
{
  names_planned p;
  // One name meets no other.
  if (names.size() < 2) {
    p.names = names;
    return p;
  }
  std::vector<std::pair<piece_set, std::string>> joined;
  for (const std::string& name : names) {
    set_found found;
    if (!set_of(name, o, d, found)) {
      p.names.push_back(name);
      continue;
    }
    piece_set& s = found.set;
    // A standard stream that is a piece of one set is none of the run's,
    // whichever name is joined while it is open.
    const stream_check streams =
        o.to_stdout ? check_streams_to_stdout(found, d) : check_streams(s, look_at_output(s.output, d), d);
    p.out_ok = p.out_ok && streams.out_is.empty();
    p.err_ok = p.err_ok && streams.err_is.empty();
    if (o.to_stdout && streams.refused) {
      p.refused = streams.refused;
      return p;
    }
    // Standard output takes every set in turn, each once: one file is never
    // two sets' output there.
    bool again = false;
    for (const auto& [other, by] : joined) {
      if (o.to_stdout && !one_set(s, other))
        continue;
      if (!o.to_stdout && !one_output(s.output, other.output, d))
        continue;
      if (!one_set(s, other)) {
        p.refused = {outcome::usage, by + " and " + name + " would both be joined into " + s.output.output};
        return p;
      }
      again = true;
      break;
    }
    if (!again) {
      p.names.push_back(name);
      joined.emplace_back(std::move(s), name);
    }
  }
  return p;
}
