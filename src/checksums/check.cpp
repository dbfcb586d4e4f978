// Checksum files: found by name beside the set, never opened where their
// name is a piece's; their entries met against the pieces before the
// output is touched, and against the whole once it is joined.

#include "checksums/check.h"
#include "checksums/worker.h"
#include "text/text.h"

#include <algorithm>
#include <unordered_map>

namespace {

// Where a line's name points: the output (-1), a piece (its index), or
// neither (-2). Keyed once: a list may name thousands of other files.
class targets {
public:
  explicit targets(const piece_set& s)
  {
    at_.emplace(letters_key(s.target.own_name), -1);
    for (std::size_t k = 0; k < s.pieces.size(); ++k)
      at_.emplace(letters_key(s.pieces[k].name.substr(s.target.dir.size())), static_cast<long>(k));
  }
  long of(const std::string& line_name) const
  {
    const std::string name = local_name(line_name);
    if (name.empty())
      return -2;
    const auto t = at_.find(letters_key(name));
    return t == at_.end() ? -2 : t->second;
  }

private:
  std::unordered_map<std::u32string, long> at_;
};

}  // namespace

namespace {

// A .CRC's filename= is outside input: only a plain name, of a file in
// the .CRC's own folder, is taken; a name with a folder or a drive in it,
// whichever system wrote it, is not.
bool plain_name(const std::string& name)
{
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos &&
         dir_part(name) == 0;
}

// What to type to join the set a checksum file is for: the name before
// its extension, or for a base-name set's the name of a file cut from.
std::string what_to_type(const names& n, const std::string& of, disk& d)
{
  if (of.empty())
    return "a checksum file; name the file its set was cut from";
  const names set_of = split_target(n.dir + of);
  if (of.find('.') == std::string::npos) {
    const set_found f = find_set(set_of, d);
    if (f.set.naming && f.set.naming->limit != 0)
      return "a checksum file; name the file its set was cut from, as in: talven " + n.dir + of + ".EXT";
  }
  return "a checksum file; to join its set, type: talven " + set_of.output;
}

}  // namespace

output_named output_named_by(const names& n, disk& d)
{
  output_named o{n};
  sum_form form;
  std::string of, why;
  file_id id;
  // A name with nothing under it is no checksum file: it may be made.
  if (!names_a_sum_file(n.own_name, form, of) || d.look(n.output, id, why) == open_result::missing)
    return o;
  std::string text;
  if (form == sum_form::crc_file && d.read_text(n.output, sum_file_limit, text, why)) {
    const std::string named = parse_crc(text).filename;
    if (!named.empty() && !plain_name(named)) {
      o.refused = {outcome::invalid_name, "", "", n.output,
                   "a checksum file; its filename=" + named + " is no name beside it"};
      return o;
    }
    const names target = split_target(n.dir + named);
    // Windows keeps OUT.BIN. as OUT.BIN: the .CRC would be checked
    // against a file it does not name.
    if (!named.empty() && target.own_name != named) {
      o.refused = {outcome::invalid_name, "", "", n.output,
                   "a checksum file; its filename=" + named + " would be kept as " + target.own_name};
      return o;
    }
    if (!named.empty() && !same_letters(named, n.own_name)) {
      o.target = target;
      o.typed = false;
      o.sum_file = n.output;
      return o;
    }
  }
  o.refused = {outcome::invalid_name, "", "", n.output, what_to_type(n, of, d)};
  return o;
}

output_named output_named_by_its_crc(const names& piece, disk& d)
{
  const std::string stem = piece.dir + piece.own_name.substr(0, piece.own_name.rfind('.'));
  for (const char* ext : {".CRC", ".crc"}) {
    file_id id;
    std::string why;
    if (d.look(stem + ext, id, why) != open_result::ok)
      continue;
    const output_named by = output_named_by(split_target(stem + ext), d);
    if (!by.typed && !by.refused)
      return by;
  }
  return {piece};
}

report check_named_by_no_piece(const output_named& named, const piece_set& s)
{
  if (named.typed || !s.named_by_a_piece)
    return {};
  return {outcome::invalid_name, "", "", named.sum_file,
          "a checksum file; its filename=" + named.target.own_name +
              " is a piece; to join its set, type: talven " + s.target.output};
}

checksum_entries find_sums(const set_found& f, disk& d)
{
  const piece_set& s = f.set;
  const names& n = s.target;
  checksum_entries c;
  c.piece.resize(s.pieces.size());
  const targets target(s);
  std::vector<std::string> piece_names;
  for (const piece& p : s.pieces)
    piece_names.push_back(p.name.substr(n.dir.size()));
  const name_finder named(piece_names);
  std::vector<std::string> entries = f.entries;
  if (!f.listed) {
    entries.clear();
    for (const std::string& name : sum_file_names(n)) {
      file_id id;
      std::string why;
      if (d.look(n.dir + name, id, why) == open_result::ok)
        entries.push_back(name);
    }
  }
  // The .CRC the user named is one of the set's, whatever its own name.
  const std::string& named_crc = s.named_by_a_sum_file;
  const auto is_named_crc = [&](const std::string& e) {
    return !named_crc.empty() && same_letters(n.dir + e, named_crc);
  };
  if (!named_crc.empty() && std::none_of(entries.begin(), entries.end(), is_named_crc))
    entries.push_back(named_crc.substr(n.dir.size()));
  for (const std::string& e : entries) {
    sum_form form = sum_form::crc_file;
    digest_kind kind = digest_kind::crc32;
    const bool named_one = is_named_crc(e);
    if (!named_one && !sum_file_of(n, e, form, kind))
      continue;
    const std::string file = n.dir + e;
    // A piece of the set is never a checksum file, whatever its name.
    if (std::any_of(s.pieces.begin(), s.pieces.end(),
                    [&](const piece& p) { return same_letters(p.name, file); }))
      continue;
    std::string text, why;
    if (!d.read_text(file, sum_file_limit, text, why)) {
      c.passed_over.emplace_back(file, why + "; not used");
      continue;
    }
    if (const text_fault fault = as_utf8(text); fault != text_fault::none) {
      c.unread.push_back({file, fault});
      continue;
    }
    if (!lines_fit(text)) {
      c.passed_over.emplace_back(file, "a line too long for a checksum file; not used");
      continue;
    }
    if (form == sum_form::crc_file) {
      const crc_text t = parse_crc(text);
      // A base-name set's output is named by the user, who may have guessed
      // its extension.
      if (!named_one && !t.filename.empty() && target.of(t.filename) != -1) {
        c.passed_over.emplace_back(file, "for " + t.filename + ", not " + n.own_name + "; not used");
        continue;
      }
      if (t.size_unread)
        c.passed_over.emplace_back(file, "size=" + t.size_given + " is no size; its size is not checked");
      if (t.crc_unread)
        c.passed_over.emplace_back(file, "crc32=" + t.crc_given + " is no CRC-32; its CRC is not checked");
      if (t.size >= 0)
        c.sizes.emplace_back(t.size, file);
      if (!t.crc.empty())
        c.whole.push_back({file, digest_kind::crc32, t.crc});
      continue;
    }
    // A line that names no piece is another file's business.
    const auto unread = [&](std::size_t number, std::string_view line) {
      if (const long k = named.in(line); k >= 0)
        c.unread.push_back({file, text_fault::none, number, piece_names[static_cast<std::size_t>(k)]});
    };
    bool told = false;
    each_sum_line(text, form, kind, unread, [&](const listed_sum& l) {
      const long k = target.of(l.name);
      // Asked only of an entry that counts: the library behind it is
      // loaded then.
      if (k >= -1 && !digest_here(l.kind)) {
        if (!told)
          c.passed_over.emplace_back(file, "its digest cannot be made here; not used");
        told = true;
        return;
      }
      if (k == -1)
        c.whole.push_back({file, l.kind, l.hex});
      else if (k >= 0)
        c.piece[static_cast<std::size_t>(k)].push_back({file, l.kind, l.hex});
    });
  }
  return c;
}

namespace {

bool all_files(const piece_set& s)
{
  return std::all_of(s.pieces.begin(), s.pieces.end(), [](const piece& p) { return p.id.regular; });
}

}  // namespace

report check_one_file_twice(const piece_set& s, const checksum_entries& c)
{
  for (const auto& [a, b] : s.one_file) {
    bool vouched = false;
    for (const expected_sum& x : c.piece[a])
      for (const expected_sum& y : c.piece[b])
        vouched = vouched || x.file == y.file;
    if (!vouched)
      return {outcome::same_piece, s.pieces[a].name, s.pieces[b].name};
  }
  return {};
}

report check_pieces(const piece_set& s, checksum_entries& c, disk& d, check_observer& seen)
{
  // Every .CRC's size counts, where the pieces' sizes are known; where
  // one is a FIFO, once the join is done.
  if (all_files(s))
    for (const auto& [size, file] : c.sizes)
      if (set_size(s) != size)
        return {outcome::size_differs, s.target.output, file};
  bool fifo_checks = false;
  long long total = 0, done = 0;
  for (std::size_t k = 0; k < s.pieces.size(); ++k)
    if (!c.piece[k].empty() && s.pieces[k].id.regular)
      total += s.pieces[k].id.size;
  seen.check_begins("Checking the pieces", total);
  for (std::size_t k = 0; k < s.pieces.size(); ++k) {
    const piece& p = s.pieces[k];
    if (c.piece[k].empty())
      continue;
    if (!p.id.regular) {
      fifo_checks = true;
      continue;
    }
    digest_set sums(c.piece[k]);
    report r = read_into(d, p.name, p.id, -1, sums, [&](long long got) {
      seen.check_at(done += got);
      return true;
    });
    const expected_sum* bad = r ? nullptr : sums.unmet(c.piece[k]);
    if (r || bad)
      seen.check_ends();
    if (r)
      return r;
    if (bad)
      return {outcome::piece_differs, p.name, bad->file};
  }
  seen.check_ends();
  if (!c.whole.empty() || fifo_checks)
    c.run = std::make_shared<whole_summer>(c, d);
  return {};
}

report check_whole(const piece_set& s, const join_state& j, checksum_entries& c, check_observer& seen,
                   const report& done)
{
  if (!completed(done))
    return done;
  const expected_sum* unmet = nullptr;
  if (c.run) {
    if (report bad = c.run->piece_closing(j))
      return bad;
    if (report bad = c.run->end(seen, unmet))
      return bad;
  }
  // A FIFO's length shows only now: the .CRC's sizes wait for it.
  if (!all_files(s))
    for (const auto& [size, file] : c.sizes)
      if (j.joined() != size)
        return {outcome::size_differs, s.target.output, file};
  if (unmet)
    return {outcome::whole_differs, s.output.output, unmet->file};
  return done;
}

namespace {

// The whole's entries over the set with its last piece and without it: a
// read of each piece for each reading (a digest goes on from none of its
// ends), before anything is touched.
report whole_read_both_ways(const piece_set& s, const checksum_entries& c, disk& d, bool& with_it,
                            bool& without_it)
{
  digest_set with(c.whole), without(c.whole);
  for (std::size_t k = 0; k < s.pieces.size(); ++k) {
    const piece& p = s.pieces[k];
    if (report r = read_into(d, p.name, p.id, -1, with))
      return r;
    if (k + 1 < s.pieces.size())
      if (report r = read_into(d, p.name, p.id, -1, without))
        return r;
  }
  with_it = !with.unmet(c.whole);
  without_it = !without.unmet(c.whole);
  return {};
}

}  // namespace

report settle_last_piece(set_found& f, disk& d)
{
  piece_set& s = f.set;
  if (!s.last_may_be_made_from_whole)
    return {};
  const checksum_entries c = find_sums(f, d);
  const std::size_t last = s.pieces.size() - 1;
  const piece& it = s.pieces[last];
  // A .CRC's size tells, where it is met by the set with it or without
  // it, not by both; met by neither, the set is refused for that size.
  const long long with = set_size(s), without = with - (it.id.regular ? it.id.size : 0);
  bool kept = false, left = false;
  for (const auto& [size, file] : c.sizes) {
    kept = kept || (size == with && size != without);
    left = left || size != with;
  }
  // Else the whole's sums, where they are met by one reading alone; by
  // neither, the set is not that whole either way. They come before the
  // lists: a list made of every name there (sha256sum f.bin.*) names a
  // file made from the whole as well.
  if (!kept && !left && !c.whole.empty() && all_files(s)) {
    bool with_it = false, without_it = false;
    if (report r = whole_read_both_ways(s, c, d, with_it, without_it))
      return r;
    if (!with_it && !without_it)
      return {outcome::whole_differs, s.output.output, c.whole.front().file};
    kept = with_it && !without_it;
    left = without_it && !with_it;
  }
  // Else a list of sums that names it with the piece before it says it is
  // one; one that names that piece and not it, that it is not. A list of
  // it alone says nothing: a release lists its .gz so.
  if (!kept && !left) {
    const auto names_in = [](const std::vector<expected_sum>& sums, const std::string& file) {
      return std::any_of(sums.begin(), sums.end(), [&](const expected_sum& e) { return e.file == file; });
    };
    for (const expected_sum& e : c.piece[last])
      kept = kept || names_in(c.piece[last - 1], e.file);
    for (const expected_sum& e : c.piece[last - 1])
      left = left || !names_in(c.piece[last], e.file);
  }
  if (kept == left)
    return piece_or_made_from_whole(it.name, s.target.output);
  s.last_may_be_made_from_whole = false;
  return left ? leave_out_last_piece(s) : report{};
}
