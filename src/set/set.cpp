// The set the argument names: the sets of each convention among the names
// the directory holds, the one that answers, and every piece of it looked
// at before the output is touched.

#include "set/set.h"
#include "text/text.h"

#include <algorithm>
#include <climits>
#include <limits>
#include <map>
#include <set>

#include "set/candidates.h"

namespace {

// The numbers missing below the set's highest, as its suffixes name
// them, in ranges: "017, 031-033".
std::string missing_numbers(const candidate& c)
{
  const auto suffix = [&](long long k) { return suffix_of(*c.naming, c.width, c.first, k, c.grown); };
  std::string said;
  long long next = c.first;
  for (const auto& [k, p] : c.pieces) {
    if (k > next)
      said += (said.empty() ? "" : ", ") + suffix(next) + (k - 1 > next ? "-" + suffix(k - 1) : "");
    next = k + 1;
  }
  return said;
}

// Every piece, in order: looked at, and the set's length known.
report look_at_every_piece(candidate& c, disk& d, bool listed, piece_set& set)
{
  if (!listed)
    probe_all(c, d);
  const long long limit = c.naming->limit;
  for (long long k = c.first;; ++k) {
    const auto at = c.pieces.find(k);
    if (at == c.pieces.end()) {
      // A gap with pieces after it would leave them out.
      if (!c.pieces.empty() && k < c.pieces.rbegin()->first)
        return missing_pieces(spelt(c, k), missing_numbers(c));
      break;
    }
    const std::string& name = at->second.name;
    file_id id;
    std::string why;
    if (d.look(name, id, why) != open_result::ok)
      return {outcome::not_opened, name, "", name, why};
    // A device or a directory is no piece of anything.
    if (!id.regular && !id.fifo)
      return {outcome::not_a_file, name};
    if (!id.readable)
      return {outcome::not_opened, name, "", name, why};
    set.pieces.push_back({name, id, k});
    // One too many: the set is refused.
    if (limit != 0 && k > limit)
      break;
  }
  return {};
}

// Where piece 1 was looked for, for standard error: the directory, and
// the first piece's name under each convention the name may be joined by,
// as its slicers most often spell it.
std::string looked_for(const names& n, disk& d)
{
  std::vector<std::string> first;
  const std::size_t length = chars(n.own_name);
  for (const convention& c : conventions) {
    if (!c.first_seen || (c.longest != 0 && length > c.longest))
      continue;
    const std::string name = c.stems(n).front() + "." + c.first_seen;
    if (std::find(first.begin(), first.end(), name) == first.end())
      first.push_back(name);
  }
  const std::string dir = n.dir.empty() ? d.working_dir() : n.dir;
  std::string said = "looked in " + (dir.empty() ? "the working directory" : dir) + " for ";
  for (std::size_t i = 0; i < first.size(); ++i)
    said += (i == 0 ? "" : i + 1 == first.size() ? " and " : ", ") + first[i];
  return said;
}

}  // namespace

std::vector<std::string> piece_like(const std::string& dir, const std::vector<std::string>& entries)
{
  std::vector<std::string> v;
  for (const std::string& e : entries) {
    std::string stem, suffix;
    if (!split_entry(e, stem, suffix) || suffix.size() < 2)
      continue;
    if (std::any_of(conventions.begin(), conventions.end(),
                    [&](const convention& w) { return !suffix_digits(w, suffix).empty(); }))
      v.push_back(dir + e);
  }
  return v;
}

namespace {

// Every piece of the sets, by its name: past a gap too.
void add_pieces(std::vector<std::string>& names, const std::vector<candidate>& sets)
{
  for (const candidate& c : sets)
    for (const auto& [k, p] : c.pieces)
      names.push_back(p.name);
}

report which_set(const names& n, const std::vector<candidate>& sets)
{
  std::string firsts;
  for (const candidate& c : sets)
    firsts += (firsts.empty() ? "" : ", ") + c.first_name();
  return {outcome::which_set, n.output, firsts};
}

set_found look_for_set(const names& n, disk& d)
{
  set_found r;
  r.set.target = n;
  std::vector<std::string> entries, looked;
  const bool listed = d.list_dir(n.dir, entries);
  if (listed) {
    std::sort(entries.begin(), entries.end());
    r.entries = entries;
    r.listed = true;
  } else {
    entries = probe_first(n, d, false, looked);
    std::string stem, suffix;
    if (split_entry(n.own_name, stem, suffix) && !stem.empty())
      for (const std::string& e : probe_first(split_target(n.dir + stem), d, true, looked))
        entries.push_back(e);
  }

  // The sets the argument is a piece of, and those of its own stems.
  // Whatever set is found or refused, a standard stream may go into none
  // of their pieces.
  const std::vector<candidate> held = sets_holding_piece(n.dir, n.own_name, entries);
  const std::vector<candidate> own = candidates(n, entries, false);
  add_pieces(r.set.stray_pieces, held);
  add_pieces(r.set.stray_pieces, own);

  // A piece of a whole-name set joins that set into the name without its
  // suffix; the argument may not also name a set of its own.
  std::vector<candidate> sets = held;
  const bool named_by_a_piece = !sets.empty();
  if (named_by_a_piece) {
    std::vector<candidate> whole;
    for (const candidate& c : own)
      if (c.naming->limit == 0)
        whole.push_back(c);
    for (const candidate& c : one_set_per_name(whole))
      sets.push_back(c);
  } else {
    const std::size_t length = chars(n.own_name);
    std::vector<candidate> allowed;
    for (const candidate& c : own)
      if (c.naming->longest == 0 || length <= c.naming->longest)
        allowed.push_back(c);
    sets = one_set_per_name(allowed);
    if (sets.empty()) {
      // A set of the name, or of which the name is a piece, with
      // its first piece missing: that piece, by the name the set has.
      std::string stem, suffix;
      std::vector<candidate> gapped;
      // Unlisted, the name itself may be a later piece of such a set.
      file_id id;
      std::string why;
      if (!listed && std::find(entries.begin(), entries.end(), n.own_name) == entries.end() &&
          d.look(n.output, id, why) != open_result::missing)
        entries.push_back(n.own_name);
      if (split_entry(n.own_name, stem, suffix) && !stem.empty())
        for (const candidate& g : sets_without_their_first(split_target(n.dir + stem), entries))
          if (std::any_of(g.pieces.begin(), g.pieces.end(),
                          [&](const auto& p) { return same_letters(p.second.name, n.output); }))
            gapped.push_back(g);
      for (const candidate& g : sets_without_their_first(n, entries))
        gapped.push_back(g);
      if (!gapped.empty()) {
        if (!listed)
          probe_all(gapped[0], d);
        add_pieces(r.set.stray_pieces, gapped);
        r.refused = missing_pieces(spelt(gapped[0], gapped[0].first), missing_numbers(gapped[0]));
        return r;
      }
      // None answers: the first convention's piece 1 is missing, as it
      // always was, where the name is one it joins at all.
      const convention& base = conventions.front();
      if (base.longest != 0 && length > base.longest) {
        r.refused = {outcome::invalid_name};
        return r;
      }
      candidate none{&base, n, base.min_width, 1};
      r.refused = {outcome::not_found, spelt(none, 1), "", looked_for(n, d)};
      return r;
    }
  }
  // The output is never a piece of another set: the argument was looked
  // at as one already.
  if (named_by_a_piece)
    for (const candidate& c : sets_holding_piece(sets[0].target.dir, sets[0].target.own_name, entries))
      sets.push_back(c);
  if (sets.size() > 1) {
    r.refused = which_set(n, sets);
    return r;
  }
  candidate& c = sets[0];
  if (!c.clash_a.empty()) {
    r.refused = {outcome::same_piece, std::min(c.clash_a, c.clash_b), std::max(c.clash_a, c.clash_b)};
    return r;
  }
  // A piece still being downloaded, or the next one: the set is not all there.
  if (listed)
    if (const std::string arriving = download_in_progress(c, entries); !arriving.empty()) {
      r.refused = {outcome::arriving, c.target.output, arriving};
      return r;
    }
  piece_set& s = r.set;
  s.target = c.target;
  s.named_by_a_piece = named_by_a_piece;
  s.naming = c.naming;
  s.width = c.width;
  s.first = c.first;
  r.refused = look_at_every_piece(c, d, listed, s);
  s.grown = c.grown;
  // A name of a file made from the whole right after the run: no piece
  // where the piece before it is already the set's short last one, or
  // where it is larger than a piece; else it may be either, and the
  // checksum files beside the set are to tell.
  if (!r.refused && s.pieces.size() >= 3) {
    const piece& last = s.pieces.back();
    const piece& before = s.pieces[s.pieces.size() - 2];
    const piece& full = s.pieces[s.pieces.size() - 3];
    if (suffix_of_a_derived_file(last.name.substr(last.name.rfind('.') + 1))) {
      const bool after_the_end = before.id.regular && full.id.regular && before.id.size < full.id.size;
      const bool larger = last.id.regular && full.id.regular && last.id.size > full.id.size;
      if (after_the_end || larger)
        s.pieces.pop_back();
      else
        s.last_may_be_made_from_whole = true;
    }
  }
  if (!r.refused)
    s.one_file = one_file_twice(s.pieces);
  // In a directory that cannot be listed, the set's own pieces, past a gap
  // too, are known by the names probed. Those joined are known by their
  // looks already.
  for (const auto& [k, p] : c.pieces)
    s.stray_pieces.push_back(p.name);
  std::set<std::string> joined, kept;
  for (const piece& p : s.pieces)
    joined.insert(p.name);
  std::erase_if(s.stray_pieces,
                [&](const std::string& name) { return joined.count(name) || !kept.insert(name).second; });
  for (const std::string& name : piece_like(c.target.dir, entries))
    if (!same_letters(name.substr(c.target.dir.size()), c.target.own_name) && !joined.count(name))
      s.other_sets_pieces.push_back(name);
  // One too many is told before anything is touched.
  if (!r.refused && c.naming->limit != 0 && s.pieces.back().number > c.naming->limit)
    r.refused = {outcome::too_many};
  if (!r.refused)
    r.refused = check_sizes(s);
  return r;
}

}  // namespace

set_found find_set(const names& n, disk& d)
{
  set_found r = look_for_set(n, d);
  r.set.output = r.set.target;
  return r;
}

report leave_out_last_piece(piece_set& set)
{
  const std::string name = set.pieces.back().name;
  set.pieces.pop_back();
  set.last_may_be_made_from_whole = false;
  set.stray_pieces.push_back(name);
  set.other_sets_pieces.push_back(name);
  return check_sizes(set);
}

std::vector<std::string> nearby(const names& n, disk& d)
{
  std::vector<std::string> entries, v;
  if (d.list_dir(n.dir, entries)) {
    add_pieces(v, sets_holding_piece(n.dir, n.own_name, entries));
    add_pieces(v, candidates(n, entries, false));
  }
  return v;
}

std::string piece_name(const piece_set& s, long long k)
{
  return s.target.dir + s.naming->stems(s.target).front() + "." +
         suffix_of(*s.naming, s.width, s.first, k, s.grown);
}

bool a_piece_in_its_directory(const std::string& path, disk& d)
{
  const std::string dir = path.substr(0, dir_part(path)), own = path.substr(dir.size());
  std::vector<std::string> entries;
  if (!d.list_dir(dir, entries))
    return false;
  if (!sets_holding_piece(dir, own, entries).empty())
    return true;
  // A base-name set's: MYFILE.001 of MYFILE's.
  std::string stem, suffix;
  if (!split_entry(own, stem, suffix) || stem.empty())
    return false;
  for (const candidate& c : candidates(split_target(dir + stem), entries, false))
    for (const auto& [k, m] : c.pieces)
      if (same_letters(m.name, path))
        return true;
  return false;
}

bool would_be_a_piece(const std::string& path, disk& d)
{
  const std::string dir = path.substr(0, dir_part(path)), own = path.substr(dir.size());
  std::vector<std::string> entries;
  if (!d.list_dir(dir, entries))
    entries.clear();
  if (std::none_of(entries.begin(), entries.end(),
                   [&](const std::string& e) { return same_letters(e, own); }))
    entries.push_back(own);
  // A set it would join, one with a piece besides it; or a set of its own
  // beside another set of that name, which no name could tell apart then.
  for (const candidate& c : sets_holding_piece(dir, own, entries))
    for (const candidate& named : candidates(c.target, entries, false))
      for (const auto& [k, m] : named.pieces)
        if (!same_letters(m.name, path))
          return true;
  std::string stem, suffix;
  if (!split_entry(own, stem, suffix) || stem.empty())
    return false;
  for (const candidate& c : candidates(split_target(dir + stem), entries, false))
    if (c.pieces.size() > 1)
      for (const auto& [k, m] : c.pieces)
        if (same_letters(m.name, path))
          return true;
  return false;
}
