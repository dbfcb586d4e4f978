// The rules of sizes: which lengths a set's pieces may have, by its
// convention, before anything is read.

#include "set/set.h"

#include <algorithm>
#include <limits>
#include <map>

namespace {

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
  set.sized_count = n;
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
    return {outcome::sizes_vary, set.target.output};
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
}  // namespace

report check_sizes(piece_set& set)
{
  const std::vector<piece>& p = set.pieces;
  const long long block = static_cast<long long>(block_size);
  // Where one size is the rule, empty pieces at the end are passed over,
  // however many.
  const std::size_t last = p.size() - 1;
  std::size_t filled = last;
  while (filled > 0 && p[filled].id.regular && p[filled].id.size == 0)
    --filled;
  if (set.naming->limit == 0) {
    if (report r = one_size(set, filled))
      return r;
    if (filled > 0)
      set.most_after_sized = set.size + static_cast<long long>(p.size()) - 1;
    if (filled > 0 && p[filled].id.regular && p[filled].id.size > set.most_after_sized)
      return {outcome::long_piece, p[filled].name};
    return {};
  }
  if (p[0].id.regular && p[0].id.size % block != 0)
    return one_size(set, filled);
  for (std::size_t k = 0; k < last; ++k) {
    const file_id& id = p[k].id;
    if (!id.regular)
      continue;
    const bool after = std::any_of(p.begin() + static_cast<long>(k) + 1, p.end(),
                                   [](const piece& q) { return !q.id.regular || q.id.size > 0; });
    if (id.size % block != 0 || (id.size == 0 && after))
      return {outcome::short_piece, p[k].name, p[k + 1].name};
  }
  return {};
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
