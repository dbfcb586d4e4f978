// The conventions, one row each: the base-name set of the MS-DOS slicers
// (MYFILE.001 for MYFILE.EXT) and the whole-name sets of today's
// (movie.mkv.001, f.bin.00, f.bin.aa, f.bin.0a for movie.mkv, f.bin), as
// split(1), the archivers and the Windows splitters name them.

#include "set/conventions.h"
#include "platform/platform.h"
#include "text/text.h"

#include <cstring>

namespace {

// The base name in upper case, as the slicer wrote it, then as typed.
std::vector<std::string> base_name(const names& n) { return {n.base_upper, n.base}; }
// The whole name as the file is kept: a set is named after that.
std::vector<std::string> whole_name(const names& n) { return {name_as_stored(n.own_name)}; }

constexpr const char* decimal = "0123456789";
constexpr const char* letters = "abcdefghijklmnopqrstuvwxyz";
constexpr const char* hexadecimal = "0123456789abcdef";

// The longest suffix whose number is sure to fit.
int widest(const convention& c) { return std::strlen(c.digits) == 10 ? 18 : 13; }

long long radix(const convention& c) { return static_cast<long long>(std::strlen(c.digits)); }

long long value(const convention& c, const std::string& s)
{
  long long v = 0;
  for (const char ch : s)
    v = v * radix(c) + static_cast<long long>(std::strchr(c.digits, ch) - c.digits);
  return v;
}

std::string spelt(const convention& c, long long v, int width)
{
  std::string s;
  for (; v > 0 || static_cast<int>(s.size()) < width; v /= radix(c))
    s.insert(s.begin(), c.digits[v % radix(c)]);
  return s;
}

long long power(long long r, int n)
{
  long long p = 1;
  while (n-- > 0)
    p *= r;
  return p;
}

// split's names of width 2 + 2m begin with m of its highest digit: the
// numbers before them.
long long grown_from(const convention& c, int m)
{
  long long at = 0;
  for (int i = 0; i < m; ++i)
    at += (radix(c) - 1) * power(radix(c), i + 1);
  return at;
}

}  // namespace

const std::vector<convention> conventions = {
    {.what = "base name",
     .stems = base_name,
     .digits = decimal,
     .min_width = 3,
     .max_width = 3,
     .from_one = true,
     .split_growth = false,
     .archiver_growth = false,
     .yields_to_hex = false,
     .is_hex = false,
     .limit = 998,
     .longest = max_name,
     .offered = ".",
     .first_seen = "001"},
    {.what = "whole name, numbered",
     .stems = whole_name,
     .digits = decimal,
     .min_width = 2,
     .max_width = 0,
     .from_one = true,
     .split_growth = true,
     .archiver_growth = true,
     .yields_to_hex = true,
     .is_hex = false,
     .limit = 0,
     .longest = 0,
     .offered = "",
     .first_seen = "001"},
    {.what = "whole name, lettered",
     .stems = whole_name,
     .digits = letters,
     .min_width = 2,
     .max_width = 0,
     .from_one = false,
     .split_growth = true,
     .archiver_growth = false,
     .yields_to_hex = true,
     .is_hex = false,
     .limit = 0,
     .longest = 0,
     .offered = "",
     .first_seen = "aa"},
    {.what = "whole name, hexadecimal",
     .stems = whole_name,
     .digits = hexadecimal,
     .min_width = 2,
     .max_width = 0,
     .from_one = true,
     .split_growth = true,
     .archiver_growth = false,
     .yields_to_hex = false,
     .is_hex = true,
     .limit = 0,
     .longest = 0,
     .offered = "",
     .first_seen = nullptr},
};

long long names_in(const convention& c, int width) { return power(radix(c), width); }

std::string suffix_digits(const convention& c, const std::string& suffix)
{
  std::string s;
  for (char ch : suffix) {
    if (ch >= 'A' && ch <= 'Z')
      ch = static_cast<char>(ch - 'A' + 'a');
    if (ch == '\0' || !std::strchr(c.digits, ch))
      return "";
    s += ch;
  }
  return s;
}

long long suffix_number(const convention& c, int width, long long first, const std::string& suffix,
                        bool& grown)
{
  const int len = static_cast<int>(suffix.size());
  grown = false;
  if (len < width || len > widest(c) || suffix_digits(c, suffix) != suffix)
    return -1;
  long long k = -1;
  if (len == width) {
    k = value(c, suffix);
  } else if (c.split_growth && width == 2 && first == 0 && len % 2 == 0) {
    const int m = (len - 2) / 2;
    const char top = c.digits[radix(c) - 1];
    if (suffix.find_first_not_of(top) != static_cast<std::size_t>(m))
      return -1;
    k = grown_from(c, m) + value(c, suffix.substr(static_cast<std::size_t>(m)));
    grown = true;
  } else if (c.archiver_growth && width >= 3 && suffix[0] != c.digits[0]) {
    k = value(c, suffix);
    grown = true;
  }
  return k >= first ? k : -1;
}

std::string suffix_of(const convention& c, int width, long long first, long long k, bool grown)
{
  if (k < first)
    return "";
  const bool fits = k < power(radix(c), width);
  if (c.split_growth && width == 2 && first == 0 && (grown || !fits)) {
    if (k < grown_from(c, 1))
      return spelt(c, k, 2);
    int m = 1;
    while (k >= grown_from(c, m + 1) && m < widest(c) / 2)
      ++m;
    const char top = c.digits[radix(c) - 1];
    return std::string(static_cast<std::size_t>(m), top) + spelt(c, k - grown_from(c, m), m + 2);
  }
  if (fits || (c.archiver_growth && width >= 3))
    return spelt(c, k, width);
  return "";
}

bool names_a_piece(const names& n)
{
  const std::size_t dot = n.own_name.rfind('.');
  if (dot == std::string::npos)
    return false;
  const convention& base = conventions.front();
  const std::string suffix = n.own_name.substr(dot + 1);
  bool grown = false;
  // A base name is cut from a name of at most 12 characters.
  return chars(n.own_name.substr(0, dot)) <= base.longest &&
         same_letters(n.own_name.substr(0, dot), base.stems(n).front()) &&
         static_cast<int>(suffix.size()) == base.min_width &&
         suffix_number(base, base.min_width, 0, suffix, grown) >= 0;
}

bool suffix_of_a_derived_file(const std::string& suffix)
{
  static const char* const names[] = {
      "gz",  "xz",  "bz2",  "zst",    "sig",    "asc",    "nfo",     "txt",       "par2",     "crc",
      "sfv", "md5", "sha1", "sha256", "sha512", "md5sum", "sha1sum", "sha256sum", "sha512sum"};
  std::string s;
  for (char ch : suffix)
    s += ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
  for (const char* n : names)
    if (s == n)
      return true;
  return false;
}

std::string offer(const std::string& entry)
{
  const std::size_t dot = entry.rfind('.');
  if (dot == std::string::npos || dot == 0 || entry.find('/') != std::string::npos)
    return "";
  const std::string stem = entry.substr(0, dot), suffix = entry.substr(dot + 1);
  const int width = static_cast<int>(suffix.size());
  for (const convention& c : conventions) {
    if (!c.offered || width < c.min_width || (c.max_width != 0 && width > c.max_width))
      continue;
    bool grown = false;
    const long long k = suffix_number(c, width, 0, suffix_digits(c, suffix), grown);
    if (k != 0 && !(c.from_one && k == 1))
      continue;
    // The name offered, once typed on, must name this set again: a base
    // name has no dot of its own, the extension being the user's.
    const std::string typed = stem + c.offered;
    // A name it joins must fit the convention's length, an extension of
    // one letter at least after the dot.
    if (c.longest != 0 && chars(typed) + (*c.offered ? 1 : 0) > c.longest)
      continue;
    const names of = split_target(*c.offered ? typed + "x" : typed);
    if (c.stems(of).front().size() != stem.size() || !same_letters(c.stems(of).front(), stem))
      continue;
    // Nor may it be a name no file is rebuilt under.
    if (typed == "." || typed == ".." || (!*c.offered && names_a_piece(of)))
      return "";
    return typed;
  }
  return "";
}
