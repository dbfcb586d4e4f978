// The candidate sets: every set of each convention whose first piece is
// among a directory's names, or, where it cannot be listed, among the
// names looked for.

#include "set/candidates.h"
#include "text/text.h"

#include <algorithm>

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

namespace {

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
  return s.find_first_of("0123456789") != std::string::npos && s.find_first_of("abcdef") != std::string::npos;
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
// run's end: then it may be the set's last piece, which the sizes or the
// checksum files tell (find_set). The run ends at its highest number that
// is no such name: another beyond it (f.bin.txt after f.bin.asc) moves
// no end.
void pass_over_whole_files(candidate& c)
{
  long long end = c.first;
  for (const auto& [k, p] : c.pieces)
    if (!suffix_of_a_derived_file(p.suffix))
      end = k;
  std::vector<long long> passed;
  for (const auto& [k, p] : c.pieces)
    if (k != c.first && suffix_of_a_derived_file(p.suffix) &&
        !(c.pieces.count(k - 1) && (c.pieces.count(k + 1) || k == end + 1)))
      passed.push_back(k);
  for (const long long k : passed)
    c.pieces.erase(k);
}

// The set of one width and first number among the names found.
candidate gather(const convention& c, const names& of, int w, long long f,
                 const std::map<std::string, member>& found)
{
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
  return cand;
}

// Only a set of split's names numbered from 0 grows past 89 (yz, ef):
// where such a name is there, the set began at 0, its first piece there
// or not.
bool began_at_zero(const convention& c, int w, const std::map<std::string, member>& found)
{
  if (!c.split_growth || w != 2)
    return false;
  return std::any_of(found.begin(), found.end(), [&](const auto& e) {
    bool grown = false;
    return suffix_number(c, 2, 0, e.first, grown) >= 0 && grown;
  });
}

}  // namespace

// Every set of the name's own stems that has its first piece there.
std::vector<candidate> candidates(const names& of, const std::vector<std::string>& entries, bool whole_only)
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
    for (auto& [w, f] : starts)
      if (f == 1 && began_at_zero(c, w, found))
        f = 0;
    for (const auto& [w, f] : starts)
      all.push_back(gather(c, of, w, f, found));
  }
  return all;
}

std::vector<candidate> sets_without_their_first(const names& of, const std::vector<std::string>& entries)
{
  std::vector<candidate> sets;
  for (const convention& c : conventions) {
    if (c.is_hex || (c.longest != 0 && chars(of.own_name) > c.longest))
      continue;
    // Numbers, and split's two letters: a wider name of letters after a
    // whole name (f.bin.old) is seldom a piece.
    const bool numbers = c.digits[0] == '0';
    const std::map<std::string, member> found = suffixes(c, of, entries);
    // Each width there, from 1 where a set of its names may start there,
    // or from 0 where its names show so.
    std::map<int, long long> starts;
    for (const auto& [s, m] : found) {
      const int w = static_cast<int>(s.size());
      if (w > 2 && began_at_zero(c, 2, {{s, m}}))
        starts[2] = 0;
      else if (w >= c.min_width && (c.max_width == 0 || w <= c.max_width) && (numbers || w == 2))
        starts.try_emplace(w, c.from_one ? 1 : 0);
    }
    // Narrower numbers beside them (f.bin.1 ... f.bin.12) are a count
    // without padding, no set with its first missing.
    const std::size_t narrowest =
        found.empty() ? 0 : std::min_element(found.begin(), found.end(), [](const auto& a, const auto& b) {
                              return a.first.size() < b.first.size();
                            })->first.size();
    for (const auto& [w, f] : starts) {
      if (numbers && narrowest < static_cast<std::size_t>(w))
        continue;
      candidate cand = gather(c, of, w, f, found);
      if (!cand.pieces.empty() && !cand.pieces.count(f))
        sets.push_back(cand);
    }
  }
  return sets;
}

// Two conventions that spell the same names (DATA.001 for the name DATA)
// are one set, the first convention's of those the name may be joined by.
std::vector<candidate> one_set_per_name(const std::vector<candidate>& all)
{
  std::vector<candidate> sets;
  for (const candidate& c : all)
    if (std::none_of(sets.begin(), sets.end(),
                     [&](const candidate& s) { return s.first_name() == c.first_name(); }))
      sets.push_back(c);
  return sets;
}

// The set of the whole-name conventions that name is a piece of, if any.
std::vector<candidate> sets_holding_piece(const std::string& dir, const std::string& last,
                                          const std::vector<std::string>& entries)
{
  std::string stem, suffix;
  if (!split_entry(last, stem, suffix) || stem.empty())
    return {};
  std::vector<candidate> sets;
  for (const candidate& c : one_set_per_name(candidates(split_target(dir + stem), entries, true)))
    for (const auto& [k, m] : c.pieces)
      if (same_letters(m.name, dir + last)) {
        sets.push_back(c);
        break;
      }
  return sets;
}

std::string spelt(const candidate& c, long long k)
{
  return c.target.dir + c.naming->stems(c.target).front() + "." +
         suffix_of(*c.naming, c.width, c.first, k, c.grown);
}

namespace {

// Where the directory cannot be read, a piece is looked for by its names:
// the stems' spellings with the suffix as slicers write it.
std::vector<std::string> probe_names(const convention& c, const names& of, int width, long long first,
                                     long long k, bool grown)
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

}  // namespace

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

namespace {

// Unlisted, piece k is looked for by its names; true if one is there.
bool probe(candidate& c, disk& d, long long k)
{
  if (c.pieces.count(k))
    return true;
  file_id id;
  std::string why;
  for (const std::string& name : probe_names(*c.naming, c.target, c.width, c.first, k, c.grown))
    if (d.look(name, id, why) != open_result::missing) {
      bool grown = false;
      const std::string suffix = name.substr(name.rfind('.') + 1);
      suffix_number(*c.naming, c.width, c.first, suffix, grown);
      c.pieces[k] = {name, suffix, 0, grown};
      c.grown = c.grown || grown;
      return true;
    }
  return false;
}

}  // namespace

// Unlisted, every number the set's names can carry in its width is looked
// for, so that a gap shows; then its grown names while they keep coming.
void probe_all(candidate& c, disk& d)
{
  const convention& w = *c.naming;
  // A set read from 01 whose names have grown began at 0.
  if (w.split_growth && c.width == 2 && c.first == 1) {
    file_id id;
    std::string why;
    for (const std::string& name : probe_names(w, c.target, 2, 0, names_in(w, 2) - names_in(w, 1), true))
      if (d.look(name, id, why) != open_result::missing)
        c.first = 0;
  }
  const long long end = w.limit != 0 ? w.limit + 1 : names_in(w, c.width) - 1;
  for (long long k = c.first + 1; k <= end; ++k)
    probe(c, d, k);
  const bool grows = (w.split_growth && c.width == 2 && c.first == 0) || (w.archiver_growth && c.width >= 3);
  if (w.limit == 0 && grows)
    for (long long k = end + 1; probe(c, d, k); ++k) {
    }
  pass_over_whole_files(c);
}