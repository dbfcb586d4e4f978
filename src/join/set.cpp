// The set the argument names: each convention's pieces among the names
// the directory holds, the convention that answers, and every piece of it
// looked at before the output is touched.

#include "join/set.h"

#include <algorithm>
#include <climits>
#include <limits>

bool system_disk::list_dir(const std::string& dir, std::vector<std::string>& names)
{
  return ::list_dir(dir, names);
}

open_result system_disk::look(const std::string& name, file_id& id, std::string& why)
{
  const open_result r = ::look(name, id);
  if (r != open_result::ok || !id.readable)
    why = sys_cause();
  return r;
}

bool system_disk::case_blind() { return ::case_blind(); }

std::string system_disk::working_dir() { return ::working_dir(); }

namespace {

// Of the names in the directory, a convention keeps the best one for each
// number: the preferred spelling, then any other letter case. An empty
// name is a number not there.
struct candidates {
  std::vector<std::string> name;
  std::vector<int> rank;
  int highest = 0;  // the highest number there
  explicit candidates(const convention& c)
      : name(static_cast<std::size_t>(c.highest) + 2),
        rank(static_cast<std::size_t>(c.highest) + 2, INT_MAX)
  {
  }
};

// What the survey knows of the directory and the convention it follows.
struct survey_of {
  const names& n;
  disk& d;
  const convention& way;
  candidates& found;
  bool listed;
};

void keep(candidates& c, int k, const std::string& name, int rank)
{
  if (rank < c.rank[static_cast<std::size_t>(k)]) {
    c.rank[static_cast<std::size_t>(k)] = rank;
    c.name[static_cast<std::size_t>(k)] = name;
  }
  c.highest = std::max(c.highest, k);
}

// Where the directory cannot be read, a piece is looked for by its names.
void probe(const convention& c, const names& n, disk& d, candidates& found, int k)
{
  file_id id;
  std::string why;
  for (const std::string& name : probe_names(c, n, k))
    if (d.look(name, id, why) != open_result::missing) {
      found.name[static_cast<std::size_t>(k)] = name;
      found.highest = std::max(found.highest, k);
      return;
    }
}

// The next number after k that is there, 0 if none. Unlisted, the next
// one is all that can be looked for.
int next_after(const survey_of& s, int k)
{
  if (!s.listed && k < s.way.highest)
    probe(s.way, s.n, s.d, s.found, k + 1);
  for (int j = k + 1; j <= s.found.highest; ++j)
    if (!s.found.name[static_cast<std::size_t>(j)].empty())
      return j;
  return 0;
}

// Where piece 1 was looked for, for standard error: the directory, and
// the piece's name under each convention the name may be joined by.
std::string looked_for(const names& n, disk& d)
{
  std::vector<std::string> first;
  const std::size_t length = chars(n.last);
  for (const convention& c : conventions) {
    const std::string name = piece_name(c, n, 1).substr(n.dir.size());
    if ((c.longest == 0 || length <= c.longest) &&
        std::find(first.begin(), first.end(), name) == first.end())
      first.push_back(name);
  }
  const std::string dir = n.dir.empty() ? d.working_dir() : n.dir;
  std::string said = "looked in " + (dir.empty() ? "the working directory" : dir) + " for ";
  for (std::size_t i = 0; i < first.size(); ++i)
    said += (i == 0 ? "" : i + 1 == first.size() ? " and " : ", ") + first[i];
  return said;
}

// Every piece, in order: looked at, and the set's length known.
report survey(const survey_of& s, piece_set& set)
{
  const int limit = std::min(s.way.highest, max_pieces + 1);
  for (int k = 1; k <= limit; ++k) {
    if (!s.listed && k > 1)
      probe(s.way, s.n, s.d, s.found, k);
    const std::string& name = s.found.name[static_cast<std::size_t>(k)];
    if (name.empty()) {
      // A gap with pieces after it would leave them out, and piece 1 is
      // where every set starts: where it is not, the user is told where
      // it was looked for.
      if (k == 1)
        return {outcome::not_found, piece_name(s.way, s.n, k), "", looked_for(s.n, s.d)};
      if (k < s.found.highest)
        return {outcome::not_found, piece_name(s.way, s.n, k)};
      break;
    }
    file_id id;
    std::string why;
    if (s.d.look(name, id, why) != open_result::ok)
      return {outcome::not_opened, name, "", name, why};
    // A device or a directory is no piece of anything.
    if (!id.regular && !id.fifo)
      return {outcome::not_a_file, name};
    if (!id.readable)
      return {outcome::not_opened, name, "", name, why};
    set.pieces.push_back({name, id});
    // Piece 999 is one too many, which the join tells when it gets there.
    if (k > max_pieces)
      break;
    // Unlisted, the piece after the first short one is the last looked for.
    if (!s.listed && id.size % static_cast<long long>(block_size) != 0 && next_after(s, k) == 0)
      break;
  }
  return {};
}

// A set cut at one size that is no whole number of blocks: every piece
// but the last has piece 1's size. Otherwise the first piece that is not
// whole blocks is the last. Either way a piece that breaks the rule with
// one after it came short, a download cut off, say.
report sizes(piece_set& set)
{
  const std::vector<piece>& p = set.pieces;
  const std::size_t n = std::min(p.size(), static_cast<std::size_t>(max_pieces));
  const long long size1 = p[0].id.size;
  const long long block = static_cast<long long>(block_size);
  // A FIFO's length shows only as it is read: it is checked at its end.
  set.odd = p[0].id.regular && size1 % block != 0;
  for (std::size_t k = 0; k + 1 < n; ++k) {
    const file_id& id = p[k].id;
    if (id.regular && (set.odd ? id.size != size1 : id.size % block != 0))
      return {outcome::short_piece, p[k].name, p[k + 1].name};
  }
  return {};
}

} // namespace

set_found find_set(const names& n, disk& d)
{
  std::vector<candidates> found;
  for (const convention& c : conventions)
    found.emplace_back(c);
  std::vector<std::string> entries;
  const bool listed = d.list_dir(n.dir, entries);
  if (listed) {
    std::sort(entries.begin(), entries.end());
    for (const std::string& e : entries)
      for (std::size_t i = 0; i < conventions.size(); ++i) {
        const convention& c = conventions[i];
        int rank = 0;
        const int k = piece_number(c, n, e, rank);
        // Where the system ignores case, every spelling opens the one
        // file: it goes by the preferred one.
        if (k > 0)
          keep(found[i], k, d.case_blind() ? piece_name(c, n, k) : n.dir + e, rank);
      }
  } else {
    for (std::size_t i = 0; i < conventions.size(); ++i)
      probe(conventions[i], n, d, found[i], 1);
  }

  // The first convention whose piece 1 is there, of those the name may be
  // joined by; where none answers, the first, as it always was.
  const std::size_t length = chars(n.last);
  std::size_t chosen = 0;
  for (std::size_t i = 0; i < conventions.size(); ++i) {
    const convention& c = conventions[i];
    if ((c.longest == 0 || length <= c.longest) && !found[i].name[1].empty()) {
      chosen = i;
      break;
    }
  }
  const convention& way = conventions[chosen];
  set_found r;
  r.set.way = &way;
  if (way.longest != 0 && length > way.longest) {
    r.refused = {outcome::invalid_name};
    return r;
  }
  r.refused = survey({n, d, way, found[chosen], listed}, r.set);
  if (!r.refused)
    r.refused = sizes(r.set);
  return r;
}

long long set_size(const piece_set& s)
{
  // A FIFO's bytes are not known, and piece 999 is never joined.
  long long total = 0;
  for (std::size_t k = 0; k < s.pieces.size() && k < static_cast<std::size_t>(max_pieces); ++k)
    // Sparse pieces can claim more than a file may hold: ask for the most.
    if (s.pieces[k].id.regular && __builtin_add_overflow(total, s.pieces[k].id.size, &total))
      return std::numeric_limits<long long>::max();
  return total;
}
