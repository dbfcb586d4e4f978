// The set the argument names: the sets of each convention among the names
// the directory holds, the one that answers, and every piece of it looked
// at before the output is touched.

#include "join/set.h"
#include "text/text.h"

#include <algorithm>
#include <climits>
#include <limits>
#include <map>
#include <set>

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


std::string system_disk::working_dir() { return ::working_dir(); }

namespace {

struct member {
  std::string name;    // as found, with its directory
  std::string suffix;  // in the convention's letters
  int rank = INT_MAX;  // of its spelling: lower is preferred
  bool grown = false;
  std::string also = {};  // another entry that names the same piece
};

// A set of one convention, width and first number, and its pieces there.
struct candidate {
  const convention* way = nullptr;
  names of;
  int width = 0;
  long long first = 0;
  std::map<long long, member> pieces = {};
  bool grown = false;
  std::string clash_a = {}, clash_b = {};  // two names for one number
  const std::string& first_name() const { return pieces.at(first).name; }
};

// The part of an entry before its last dot, and the suffix after it.
bool split_entry(const std::string& e, std::string& stem, std::string& suffix)
{
  const std::size_t dot = e.rfind('.');
  if (dot == std::string::npos)
    return false;
  stem = e.substr(0, dot);
  suffix = e.substr(dot + 1);
  return !suffix.empty();
}

// How preferred a stem's spelling is, -1 where it is not the stem.
int stem_rank(const std::vector<std::string>& stems, const std::string& stem)
{
  if (!same_letters(stem, stems.front()))
    return -1;
  int r = 0;
  while (r < static_cast<int>(stems.size()) && stem != stems[static_cast<std::size_t>(r)])
    ++r;
  return r;
}

// The entries that are of the convention's stem: each suffix, in the
// convention's letters, with its best spelling, named as found: a system
// that ignores case may still fold a letter otherwise than the name typed.
std::map<std::string, member> suffixes(const convention& c, const names& of,
                                       const std::vector<std::string>& entries)
{
  const std::vector<std::string> stems = c.stems(of);
  std::map<std::string, member> found;
  for (const std::string& e : entries) {
    std::string stem, suffix;
    if (!split_entry(e, stem, suffix))
      continue;
    const int sr = stem_rank(stems, stem);
    const std::string digits = suffix_digits(c, suffix);
    if (sr < 0 || digits.empty())
      continue;
    const int rank = sr * 2 + (digits == suffix ? 0 : 1);
    member& m = found[digits];
    // Two files for one piece, in two letter cases: two sets, perhaps,
    // and nothing tells which is meant.
    if (!m.name.empty())
      m.also = of.dir + e;
    else
      m = {of.dir + e, digits, rank};
  }
  return found;
}

bool mixes_digits_and_letters(const std::string& s)
{
  return s.find_first_of("0123456789") != std::string::npos &&
         s.find_first_of("abcdef") != std::string::npos;
}

const convention& hex_row()
{
  for (const convention& c : conventions)
    if (c.is_hex)
      return c;
  return conventions.front();
}

// A file made from the whole (f.bin.gz, a checksum file) is no piece,
// unless the set runs on both sides of it, or it comes right after the
// run's end: then it may be the set's last piece, which the sizes tell
// (doubtful_last).
void pass_over_whole_files(candidate& c)
{
  std::vector<long long> passed;
  for (const auto& [k, p] : c.pieces)
    if (k != c.first && made_from_the_whole(p.suffix) &&
        !(c.pieces.count(k - 1) && (c.pieces.count(k + 1) || k == c.pieces.rbegin()->first)))
      passed.push_back(k);
  for (const long long k : passed)
    c.pieces.erase(k);
}

// Every set of the name's own stems that has its first piece there.
std::vector<candidate> candidates(const names& of, const std::vector<std::string>& entries,
                                  bool whole_only)
{
  // A set is hexadecimal where its tenth piece is there by its hex name
  // (0a, 00a, ...): one stray name of digits and letters (f.bin.b2) is
  // no set.
  bool hex_there = false;
  for (const auto& [s, m] : suffixes(hex_row(), of, entries))
    hex_there = hex_there || (mixes_digits_and_letters(s) && s.size() >= 2 &&
                              s.find_first_not_of('0') == s.size() - 1 && s.back() == 'a');
  std::vector<candidate> all;
  for (const convention& c : conventions) {
    if ((whole_only && c.limit != 0) || (c.is_hex && !hex_there))
      continue;
    std::map<std::string, member> found = suffixes(c, of, entries);
    if (c.yields_to_hex && hex_there)
      std::erase_if(found, [](const auto& e) { return !suffix_digits(hex_row(), e.first).empty(); });
    // Each width whose first name, or second where a set may start there, is there.
    std::map<int, long long> starts;
    for (const auto& [s, m] : found) {
      const int w = static_cast<int>(s.size());
      if (w < c.min_width || (c.max_width != 0 && w > c.max_width))
        continue;
      const std::string lowest(static_cast<std::size_t>(w), c.digits[0]);
      if (s == lowest)
        starts[w] = 0;
      else if (c.from_one && s == lowest.substr(1) + c.digits[1] && !starts.count(w))
        starts[w] = 1;
    }
    for (const auto& [w, f] : starts) {
      candidate cand{&c, of, w, f};
      for (const auto& [s, m] : found) {
        bool grown = false;
        const long long k = suffix_number(c, w, f, s, grown);
        if (k < 0)
          continue;
        member found_as = m;
        found_as.grown = grown;
        // The first two names for one piece are told.
        if (!m.also.empty() && cand.clash_a.empty())
          cand.clash_a = m.name, cand.clash_b = m.also;
        auto [at, fresh] = cand.pieces.try_emplace(k, found_as);
        if (!fresh) {
          if (cand.clash_a.empty())
            cand.clash_a = at->second.name, cand.clash_b = m.name;
          continue;
        }
        cand.grown = cand.grown || grown;
      }
      pass_over_whole_files(cand);
      all.push_back(cand);
    }
  }
  return all;
}

// Two conventions that spell the same names (DATA.001 for the name DATA)
// are one set, the first convention's of those the name may be joined by.
std::vector<candidate> one_each(const std::vector<candidate>& all)
{
  std::vector<candidate> sets;
  for (const candidate& c : all)
    if (std::none_of(sets.begin(), sets.end(),
                     [&](const candidate& s) { return s.first_name() == c.first_name(); }))
      sets.push_back(c);
  return sets;
}

// The set of the whole-name conventions that name is a piece of, if any.
std::vector<candidate> holding(const std::string& dir, const std::string& last,
                               const std::vector<std::string>& entries)
{
  std::string stem, suffix;
  if (!split_entry(last, stem, suffix) || stem.empty())
    return {};
  std::vector<candidate> sets;
  for (const candidate& c : one_each(candidates(file_sep(dir + stem), entries, true)))
    for (const auto& [k, m] : c.pieces)
      if (same_letters(m.name, dir + last)) {
        sets.push_back(c);
        break;
      }
  return sets;
}

std::string spelt(const candidate& c, long long k)
{
  return c.of.dir + c.way->stems(c.of).front() + "." +
         suffix_of(*c.way, c.width, c.first, k, c.grown);
}

// Where the directory cannot be read, a piece is looked for by its names:
// the stems' spellings with the suffix as slicers write it.
std::vector<std::string> probe_names(const convention& c, const names& of, int width,
                                     long long first, long long k, bool grown)
{
  std::vector<std::string> v;
  for (const std::string& stem : c.stems(of))
    for (const bool g : {false, true}) {
      const std::string s = suffix_of(c, width, first, k, g || grown);
      const std::string name = of.dir + stem + "." + s;
      if (!s.empty() && std::find(v.begin(), v.end(), name) == v.end())
        v.push_back(name);
    }
  return v;
}

// The entries an unread directory holds as far as looks can tell: each
// convention's first names, in the widths slicers use.
std::vector<std::string> probe_first(const names& of, disk& d, bool whole_only,
                                     std::vector<std::string>& looked)
{
  std::vector<std::string> there;
  for (const convention& c : conventions) {
    if (whole_only && c.limit != 0)
      continue;
    const int widest = c.max_width != 0 ? c.max_width : 4;
    for (int w = c.min_width; w <= widest; ++w) {
      std::vector<long long> firsts = {0};
      if (c.from_one)
        firsts.push_back(1);
      // A hexadecimal set shows by its tenth piece.
      if (c.is_hex)
        firsts.push_back(10);
      for (const long long k : firsts)
        for (const std::string& name : probe_names(c, of, w, 0, k, false)) {
          if (std::find(looked.begin(), looked.end(), name) != looked.end())
            continue;
          looked.push_back(name);
          file_id id;
          std::string why;
          if (d.look(name, id, why) != open_result::missing)
            there.push_back(name.substr(of.dir.size()));
        }
    }
  }
  return there;
}

// Unlisted, piece k is looked for by its names; true if one is there.
bool probe(candidate& c, disk& d, long long k)
{
  if (c.pieces.count(k))
    return true;
  file_id id;
  std::string why;
  for (const std::string& name : probe_names(*c.way, c.of, c.width, c.first, k, c.grown))
    if (d.look(name, id, why) != open_result::missing) {
      bool grown = false;
      const std::string suffix = name.substr(name.rfind('.') + 1);
      suffix_number(*c.way, c.width, c.first, suffix, grown);
      c.pieces[k] = {name, suffix, 0, grown};
      c.grown = c.grown || grown;
      return true;
    }
  return false;
}

// Unlisted, every number the set's names can carry in its width is looked
// for, so that a gap shows; then its grown names while they keep coming.
void probe_all(candidate& c, disk& d)
{
  const convention& w = *c.way;
  const long long end = w.limit != 0 ? w.limit + 1 : names_in(w, c.width) - 1;
  for (long long k = c.first + 1; k <= end; ++k)
    probe(c, d, k);
  const bool grows = (w.split_growth && c.width == 2 && c.first == 0) ||
                     (w.archiver_growth && c.width >= 3);
  if (w.limit == 0 && grows)
    for (long long k = end + 1; probe(c, d, k); ++k) {
    }
  pass_over_whole_files(c);
}

// Every piece, in order: looked at, and the set's length known.
report survey(candidate& c, disk& d, bool listed, piece_set& set)
{
  if (!listed)
    probe_all(c, d);
  const long long limit = c.way->limit;
  for (long long k = c.first;; ++k) {
    const auto at = c.pieces.find(k);
    if (at == c.pieces.end()) {
      // A gap with pieces after it would leave them out.
      if (!c.pieces.empty() && k < c.pieces.rbegin()->first)
        return {outcome::not_found, spelt(c, k)};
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

// The size most of the pieces share, the larger where two sizes tie; a
// FIFO's length shows only as it is read.
long long common_size(const std::vector<piece>& p, std::size_t n)
{
  std::map<long long, std::size_t> seen;
  for (std::size_t k = 0; k < n; ++k)
    if (p[k].id.regular)
      ++seen[p[k].id.size];
  long long size = 0;
  std::size_t most = 0;
  for (const auto& [s, times] : seen)
    if (times >= most)
      size = s, most = times;
  return size;
}

// Where one size is the rule, the first n pieces must have it: one piece
// off it is blamed, short or long; more are no set cut by bytes.
report one_size(piece_set& set, std::size_t n)
{
  const std::vector<piece>& p = set.pieces;
  set.one_size = true;
  set.sized = n;
  // An empty piece with one after it is a download that never began.
  for (std::size_t k = 0; k < n; ++k)
    if (p[k].id.regular && p[k].id.size == 0)
      return {outcome::short_piece, p[k].name, p[k + 1].name};
  set.size = common_size(p, n);
  std::vector<std::size_t> off;
  for (std::size_t k = 0; k < n; ++k)
    if (p[k].id.regular && p[k].id.size != set.size)
      off.push_back(k);
  if (off.size() > 1)
    return {outcome::sizes_vary, set.of.outfile};
  if (off.size() == 1 && p[off[0]].id.size < set.size)
    return {outcome::short_piece, p[off[0]].name, p[off[0] + 1].name};
  if (off.size() == 1)
    return {outcome::long_piece, p[off[0]].name};
  return {};
}

// The rules of sizes. A set named after the whole file is cut at one size:
// every piece before the last that holds anything has it, and the last
// holds at most that and the remainder of an even division (split -n puts
// it there); empty pieces after it (split -n of a small file) are passed
// over. A base-name set keeps its own two rules: cut at one size where
// piece 1 is no whole number of blocks, else whole blocks of any sizes,
// the first that is not the last; either way no piece may be empty with
// one that holds something after it.
report sizes(piece_set& set)
{
  const std::vector<piece>& p = set.pieces;
  const long long block = static_cast<long long>(block_size);
  // Where one size is the rule, empty pieces at the end are passed over,
  // however many.
  const std::size_t last = p.size() - 1;
  std::size_t filled = last;
  while (filled > 0 && p[filled].id.regular && p[filled].id.size == 0)
    --filled;
  if (set.way->limit == 0) {
    if (report r = one_size(set, filled))
      return r;
    if (filled > 0)
      set.last_most = set.size + static_cast<long long>(p.size()) - 1;
    if (filled > 0 && p[filled].id.regular && p[filled].id.size > set.last_most)
      return {outcome::long_piece, p[filled].name};
    return {};
  }
  if (p[0].id.regular && p[0].id.size % block != 0)
    return one_size(set, filled);
  for (std::size_t k = 0; k < last; ++k) {
    const file_id& id = p[k].id;
    if (!id.regular)
      continue;
    const bool after = std::any_of(p.begin() + static_cast<long>(k) + 1, p.end(), [](const piece& q) {
      return !q.id.regular || q.id.size > 0;
    });
    if (id.size % block != 0 || (id.size == 0 && after))
      return {outcome::short_piece, p[k].name, p[k + 1].name};
  }
  return {};
}

// Where piece 1 was looked for, for standard error: the directory, and
// the first piece's name under each convention the name may be joined by,
// as its slicers most often spell it.
std::string looked_for(const names& n, disk& d)
{
  std::vector<std::string> first;
  const std::size_t length = chars(n.last);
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

// The entries that may be pieces of some set, as names in dir.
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
  return {outcome::which_set, n.outfile, firsts};
}

} // namespace

set_found find_set(const names& n, disk& d)
{
  set_found r;
  r.set.of = n;
  std::vector<std::string> entries, looked;
  const bool listed = d.list_dir(n.dir, entries);
  if (listed) {
    std::sort(entries.begin(), entries.end());
    r.entries = entries;
    r.listed = true;
  } else {
    entries = probe_first(n, d, false, looked);
    std::string stem, suffix;
    if (split_entry(n.last, stem, suffix) && !stem.empty())
      for (const std::string& e : probe_first(file_sep(n.dir + stem), d, true, looked))
        entries.push_back(e);
  }

  // The sets the argument is a piece of, and those of its own stems.
  // Whatever set is found or refused, a standard stream may go into none
  // of their pieces.
  const std::vector<candidate> held = holding(n.dir, n.last, entries);
  const std::vector<candidate> own = candidates(n, entries, false);
  add_pieces(r.set.kin, held);
  add_pieces(r.set.kin, own);

  // A piece of a whole-name set joins that set into the name without its
  // suffix; the argument may not also name a set of its own.
  std::vector<candidate> sets = held;
  const bool named_by_a_piece = !sets.empty();
  if (named_by_a_piece) {
    std::vector<candidate> whole;
    for (const candidate& c : own)
      if (c.way->limit == 0)
        whole.push_back(c);
    for (const candidate& c : one_each(whole))
      sets.push_back(c);
  } else {
    const std::size_t length = chars(n.last);
    std::vector<candidate> allowed;
    for (const candidate& c : own)
      if (c.way->longest == 0 || length <= c.way->longest)
        allowed.push_back(c);
    sets = one_each(allowed);
    if (sets.empty()) {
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
    for (const candidate& c : holding(sets[0].of.dir, sets[0].of.last, entries))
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
  piece_set& s = r.set;
  s.of = c.of;
  s.named_by_a_piece = named_by_a_piece;
  s.way = c.way;
  s.width = c.width;
  s.first = c.first;
  r.refused = survey(c, d, listed, s);
  s.grown = c.grown;
  // A file made from the whole right after the run: the set's own last
  // piece, unless the piece before it is already the set's short last one.
  if (!r.refused && s.pieces.size() >= 3) {
    const piece& last = s.pieces.back();
    const piece& before = s.pieces[s.pieces.size() - 2];
    const piece& full = s.pieces[s.pieces.size() - 3];
    if (made_from_the_whole(last.name.substr(last.name.rfind('.') + 1)) && before.id.regular &&
        full.id.regular && before.id.size < full.id.size)
      s.pieces.pop_back();
  }
  // In a directory that cannot be listed, the set's own pieces, past a gap
  // too, are known by the names probed. Those joined are known by their
  // looks already.
  for (const auto& [k, p] : c.pieces)
    s.kin.push_back(p.name);
  std::set<std::string> joined, kept;
  for (const piece& p : s.pieces)
    joined.insert(p.name);
  std::erase_if(s.kin, [&](const std::string& name) { return joined.count(name) || !kept.insert(name).second; });
  for (const std::string& name : piece_like(c.of.dir, entries))
    if (!same_letters(name.substr(c.of.dir.size()), c.of.last) && !joined.count(name))
      s.others.push_back(name);
  // One too many is told before anything is touched.
  if (!r.refused && c.way->limit != 0 && s.pieces.back().number > c.way->limit)
    r.refused = {outcome::too_many};
  if (!r.refused)
    r.refused = sizes(s);
  return r;
}

std::vector<std::string> nearby(const names& n, disk& d)
{
  std::vector<std::string> entries, v;
  if (d.list_dir(n.dir, entries)) {
    add_pieces(v, holding(n.dir, n.last, entries));
    add_pieces(v, candidates(n, entries, false));
  }
  return v;
}

std::string piece_name(const piece_set& s, long long k)
{
  return s.of.dir + s.way->stems(s.of).front() + "." + suffix_of(*s.way, s.width, s.first, k, s.grown);
}

long long set_size(const piece_set& s)
{
  // A FIFO's bytes are not known.
  long long total = 0;
  for (const piece& p : s.pieces)
    // Sparse pieces can claim more than a file may hold: ask for the most.
    if (p.id.regular && __builtin_add_overflow(total, p.id.size, &total))
      return std::numeric_limits<long long>::max();
  return total;
}
