// From the argument to the names: the output, the base name, the pieces.
// Nothing here touches a file.

#include "join/names.h"
#include "join/letters.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

char up(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

namespace {

// The length of the UTF-8 sequence at s[i], or 0 where there is none.
std::size_t utf8_len(const std::string& s, std::size_t i)
{
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80)
    return 1;
  // The length a lead byte promises, and the range its first follower
  // must fall in (no overlong forms, no surrogates, nothing past U+10FFFF).
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF)
    len = 2;
  else if (c >= 0xE0 && c <= 0xEF)
    len = 3, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
  else if (c >= 0xF0 && c <= 0xF4)
    len = 4, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
  if (len == 0 || i + len > s.size())
    return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const unsigned char f = static_cast<unsigned char>(s[i + k]);
    if (k == 1 ? f < lo || f > hi : f < 0x80 || f > 0xBF)
      return 0;
  }
  return len;
}

// Beyond every character: a byte that is no UTF-8 stands for itself.
constexpr std::uint32_t raw_byte = 0x110000;

// The character at s[i], folded to one case, and where the next begins.
std::uint32_t folded(const std::string& s, std::size_t& i)
{
  const std::size_t len = utf8_len(s, i);
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (len == 0) {
    ++i;
    return raw_byte + c;
  }
  std::uint32_t cp = len == 1 ? c : c & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k)
    cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  const fold_run* r = std::upper_bound(std::begin(fold_runs), std::end(fold_runs), cp,
                                       [](std::uint32_t x, const fold_run& f) { return x < f.first; });
  if (r == std::begin(fold_runs))
    return cp;
  --r;
  if (cp > r->last || (r->step > 1 && (cp - r->first) % r->step != 0))
    return cp;
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(cp) + r->delta);
}

} // namespace

bool same_letters(const std::string& a, const std::string& b)
{
  std::size_t i = 0, k = 0;
  while (i < a.size() && k < b.size())
    if (folded(a, i) != folded(b, k))
      return false;
  return i == a.size() && k == b.size();
}

std::size_t chars(const std::string& s)
{
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n)
    i += std::max<std::size_t>(utf8_len(s, i), 1);
  return n;
}

names file_sep(const std::string& filename)
{
  names n;
  n.outfile = filename;
  // Only the last component names the pieces; the directory stays as typed.
  n.dir = filename.substr(0, dir_part(filename));
  n.last = filename.substr(n.dir.size());
  const std::size_t b = std::min(n.last.find_first_not_of('.'), n.last.size());
  const std::size_t e = std::min(n.last.find('.', b), n.last.size());
  n.typed = n.last.substr(b, e - b);
  n.file = n.typed;
  std::transform(n.file.begin(), n.file.end(), n.file.begin(), up);
  return n;
}
