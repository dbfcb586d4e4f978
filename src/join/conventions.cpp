// The conventions, one row each: the base-name set of the MS-DOS slicers
// (MYFILE.001 for MYFILE.EXT) and the whole-name set of today's
// (movie.mkv.001 for movie.mkv).

#include "join/conventions.h"

#include <cstdio>

namespace {

constexpr int most_pieces = 999;

bool digit(char c) { return c >= '0' && c <= '9'; }

// A dot and three digits: ".001".
int dot_three_digits(const std::string& entry, std::string& stem)
{
  const std::size_t n = entry.size();
  if (n < 4 || entry[n - 4] != '.' || !digit(entry[n - 3]) || !digit(entry[n - 2]) ||
      !digit(entry[n - 1]))
    return 0;
  stem = entry.substr(0, n - 4);
  return (entry[n - 3] - '0') * 100 + (entry[n - 2] - '0') * 10 + (entry[n - 1] - '0');
}

std::string three_digits(int k)
{
  char b[8];
  std::snprintf(b, sizeof b, ".%03d", k % 1000);
  return b;
}

// The base name in upper case, as the slicer wrote it, then as typed.
std::vector<std::string> base_name(const names& n) { return {n.file, n.typed}; }
std::vector<std::string> whole_name(const names& n) { return {n.last}; }

} // namespace

const std::vector<convention> conventions = {
    {.what = "base name",
     .stems = base_name,
     .number = dot_three_digits,
     .suffix = three_digits,
     .highest = most_pieces,
     .longest = max_name,
     .offered = true},
    {.what = "whole name",
     .stems = whole_name,
     .number = dot_three_digits,
     .suffix = three_digits,
     .highest = most_pieces,
     .longest = 0,
     .offered = false},
};

std::string piece_name(const convention& c, const names& n, int k)
{
  return n.dir + c.stems(n).front() + c.suffix(k);
}

int piece_number(const convention& c, const names& n, const std::string& entry, int& rank)
{
  std::string stem;
  const int k = c.number(entry, stem);
  if (k < 1 || k > c.highest)
    return 0;
  const std::vector<std::string> stems = c.stems(n);
  if (!same_letters(stem, stems.front()))
    return 0;
  rank = 0;
  while (rank < static_cast<int>(stems.size()) && stem != stems[static_cast<std::size_t>(rank)])
    ++rank;
  return k;
}

std::vector<std::string> probe_names(const convention& c, const names& n, int k)
{
  std::vector<std::string> v;
  for (const std::string& stem : c.stems(n))
    v.push_back(n.dir + stem + c.suffix(k));
  return v;
}

bool names_a_piece(const names& n)
{
  int rank = 0;
  for (const convention& c : conventions)
    if (piece_number(c, n, n.last, rank) != 0)
      return true;
  return false;
}

std::string offer(const std::string& entry)
{
  for (const convention& c : conventions) {
    std::string stem;
    if (!c.offered || c.number(entry, stem) != 1 || stem.empty())
      continue;
    // Offered up to the dot, the extension being the user's to type: the
    // entry must be piece 1 of the set that the name then typed names.
    int rank = 0;
    if (piece_number(c, file_sep(stem + ".x"), entry, rank) == 1)
      return stem + ".";
  }
  return "";
}
